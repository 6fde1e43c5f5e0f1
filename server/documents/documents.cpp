/*
 * Serves and replaces a user's two stored documents, the library and the settings. A push parses
 * and checks the body, then stores it as compact JSON text; a fetch joins that text to a reply
 * head as strings, so what was stored must be valid JSON of the expected form. Storage failures
 * are logged in detail but answered with a general 500.
 */
#include "documents/documents.h"

#include "clock.h"
#include "documents/body_shapes.h"
#include "http/json_input.h"

namespace quorvel::sync {
namespace {

using Json = nlohmann::ordered_json;

// Members of an answer that a stored body must not shadow.
const char* const kReplyMembers[] = {"code", "message", "updatedAt"};

// Leaves the object open: the caller must append its members, each after a comma, and the closing
// brace.
std::string answerHead(int64_t updatedAt) {
    return "{\"code\":200,\"message\":\"OK\",\"updatedAt\":" + std::to_string(updatedAt);
}

// Writes compact text. The replace handler puts U+FFFD in place of invalid UTF-8, where the
// default handler would throw.
std::string dumpStored(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

Documents::Documents(Store& store, ServiceLog& log) : storage(store), log(log) {}

Reply Documents::fetch(const UserRecord& user, DocumentKind kind) {
    std::optional<StoredDocument> document;
    std::string error;
    if (!storage.findDocument(user.id, kind, document, error)) {
        log.write("reading a document failed: " + error);
        return errorReply(500, "the service could not read the stored data, try again later");
    }
    const bool library = kind == DocumentKind::Library;
    if (!document)
        return Reply{200, answerHead(0) + (library ? ",\"tracks\":[],\"playlists\":[]}" : ",\"settings\":{}}")};
    if (!library) return Reply{200, answerHead(document->updatedAtMs) + ",\"settings\":" + document->body + "}"};
    // The stored library is an object written by pushLibrary: its members
    // follow the head without parsing the (possibly large) text again.
    const std::string& body = document->body;
    // Drops the stored opening brace: {"tracks":[]} becomes ,"tracks":[]} after the head. The two
    // characters of {} hold no member, so only the closing brace follows, without a stray comma.
    std::string members = body.size() > 2 ? "," + body.substr(1) : "}";
    return Reply{200, answerHead(document->updatedAtMs) + members};
}

Reply Documents::store(const UserRecord& user, DocumentKind kind, const std::string& text) {
    int64_t updatedAt = 0;
    std::string error;
    if (!storage.putDocument(user.id, kind, text, wallClockMs(), updatedAt, error)) {
        log.write("storing a document failed: " + error);
        return errorReply(500, "the service could not store the data, try again later");
    }
    return successReply({{"updatedAt", updatedAt}});
}

Reply Documents::fetchLibrary(const UserRecord& user) { return fetch(user, DocumentKind::Library); }

Reply Documents::fetchSettings(const UserRecord& user) { return fetch(user, DocumentKind::Settings); }

Reply Documents::pushLibrary(const UserRecord& user, const std::string& body) {
    Json library;
    std::string error;
    if (!parseObjectBody(body, library, error) || !checkLibraryBody(library, error)) return errorReply(400, error);
    // The library's members end up beside the head's own, so a pushed "updatedAt" would appear
    // twice in the answer. Settings need no such step because they are nested under their own key.
    for (const char* member : kReplyMembers) library.erase(member);
    return store(user, DocumentKind::Library, dumpStored(library));
}

Reply Documents::pushSettings(const UserRecord& user, const std::string& body) {
    Json request;
    std::string error;
    if (!parseObjectBody(body, request, error)) return errorReply(400, error);
    auto settings = request.find("settings");
    if (settings == request.end()) return errorReply(400, "\"settings\" is required");
    if (!checkSettingsBody(*settings, error)) return errorReply(400, error);
    return store(user, DocumentKind::Settings, dumpStored(*settings));
}

}  // namespace quorvel::sync
