#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

#include "sync/SyncResult.h"

namespace quorvel {

// The client of the account and sync service (JSON over HTTPS). Every
// operation returns at once; the request runs on a thread of its own and the
// callback receives the result on the message thread. Requests are not
// serialised and callbacks come in the order the requests complete. Results
// arriving after the client is gone are dropped undelivered.
class SyncClient {
public:
    using Callback = std::function<void(SyncResult)>;

    struct Request {
        std::string method;  // "GET", "POST" or "PATCH"
        std::string path;    // relative to baseUrl, no leading slash
        std::string body;    // sent with POST and PATCH only
        bool withAuth = false;
    };

    explicit SyncClient(const juce::String& baseUrl);
    ~SyncClient();

    // Without sign-in.
    void sendCode(const std::string& email, Callback done);
    void verifyCode(const std::string& email, const std::string& code, const std::string& nickname, Callback done);
    void passwordLogin(const std::string& email, const std::string& password, Callback done);
    void passwordReset(const std::string& email, const std::string& code, const std::string& newPassword,
                       const std::string& confirmPassword, Callback done);
    // Signed in.
    void setPassword(const std::string& currentPassword, const std::string& newPassword,
                     const std::string& confirmPassword, Callback done);
    void passwordStatus(Callback done);
    void getMe(Callback done);
    void logout(Callback done);
    void renameNickname(const std::string& nickname, Callback done);
    void fetchLibrary(Callback done);
    void pushLibrary(const juce::String& body, Callback done);
    void fetchSettings(Callback done);
    void pushSettings(const juce::String& settingsJson, Callback done);

    const juce::String baseUrl;
    // The signed-in account's bearer token; empty when signed out. Written
    // on the message thread only.
    std::string token;

private:
    // What the token becomes once a request's result is in.
    enum class TokenRule { Keep, TakeFromLogin, Clear };

    void runRequest(Request request, Callback done, TokenRule rule = TokenRule::Keep);
    static SyncResult doRequest(const Request& request, const juce::String& baseUrl, const std::string& token);

    // Cleared by the destructor on the message thread, read there too.
    std::shared_ptr<SyncClient*> self;

    JUCE_DECLARE_NON_COPYABLE(SyncClient)
};

}  // namespace quorvel
