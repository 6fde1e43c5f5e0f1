#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace quorvel {

// The outcome of one request to the sync service. Text fields are UTF-8;
// whatever the response did not set is empty, 0 or false.
struct SyncResult {
    bool ok = false;
    int httpStatus = 0;  // 0 when no response arrived
    int code = 0;        // the body's "code" when it is an integer, else the HTTP status
    std::string message;
    std::string token;
    juce::int64 expiresAt = 0;
    std::string userId;
    std::string email;
    std::string nickname;
    std::string avatarUrl;
    bool hasPassword = false;
    juce::String rawBody;
    juce::int64 updatedAt = 0;

    // The service refused the sign-in token.
    bool unauthorised() const { return code == 401 || httpStatus == 401; }
};

// Reads a response: the success rule, the default messages and the fields
// the application uses.
SyncResult parseSyncResponse(const juce::String& text, int httpStatus);

}  // namespace quorvel
