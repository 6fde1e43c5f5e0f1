#pragma once

#include <string>

#include "http/reply.h"
#include "log/service_log.h"
#include "storage/store.h"

namespace quorvel::sync {

// Each user's cloud library and cloud settings: the last body pushed, with
// the time stamp the service gave it.
class Documents {
public:
    Documents(Store& store, ServiceLog& log);

    // {"code", "message", "updatedAt", "tracks", "playlists", ...}: the stored
    // library's members beside the time stamp; an empty library and 0 before
    // the first push.
    Reply fetchLibrary(const UserRecord& user);
    // The body exactly as the application sends it; answers with "updatedAt".
    Reply pushLibrary(const UserRecord& user, const std::string& body);

    // {"code", "message", "updatedAt", "settings"}; "settings" is {} and
    // "updatedAt" 0 before the first push.
    Reply fetchSettings(const UserRecord& user);
    // {"settings": {...}}; answers with "updatedAt".
    Reply pushSettings(const UserRecord& user, const std::string& body);

private:
    Reply fetch(const UserRecord& user, DocumentKind kind);
    Reply store(const UserRecord& user, DocumentKind kind, const std::string& text);

    Store& storage;
    ServiceLog& log;
};

}  // namespace quorvel::sync
