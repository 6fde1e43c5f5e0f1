/*
 * Sends each account or sync operation as one HTTP request on its own thread and hands the parsed
 * reply to a callback. The public methods only build a Request and pick what happens to the token;
 * runRequest copies what the thread needs, doRequest does the blocking exchange, and the result is
 * posted back to the message thread. There the token is updated first and the callback called
 * after. The destructor clears the pointer shared through self, so a late result finds no client
 * and is dropped.
 */
#include "sync/SyncClient.h"

#include <juce_events/juce_events.h>

#include <thread>

#include "sync/SyncJson.h"

namespace quorvel {

namespace {

constexpr int kConnectionTimeoutMs = 15000;

SyncClient::Request post(const std::string& path, std::string body, bool withAuth) {
    return {"POST", path, std::move(body), withAuth};
}

SyncClient::Request get(const std::string& path) { return {"GET", path, {}, true}; }

// Plain HTTP only to this machine: anywhere else the token and passwords
// would cross the network readable by anyone on the way.
bool safeToSendTo(const juce::URL& url) {
    if (url.getScheme() == "https") return true;
    if (url.getScheme() != "http") return false;
    const juce::String host = url.getDomain();
    return host == "localhost" || host == "::1" || host == "[::1]" || host.startsWith("127.");
}

}  // namespace

SyncClient::SyncClient(const juce::String& baseUrl_) : baseUrl(baseUrl_), self(std::make_shared<SyncClient*>(this)) {}

SyncClient::~SyncClient() { *self = nullptr; }

// jsonStr quotes and escapes each value before buildJson joins them, so a quote inside an email
// cannot break the body.
void SyncClient::sendCode(const std::string& email, Callback done) {
    runRequest(post("auth/send-code", buildJson({{"email", jsonStr(email)}}), false), std::move(done));
}

void SyncClient::verifyCode(const std::string& email, const std::string& code, const std::string& nickname,
                            Callback done) {
    // An empty nickname is left out of the body instead of being sent as an empty string.
    const std::string body =
        nickname.empty()
            ? buildJson({{"email", jsonStr(email)}, {"code", jsonStr(code)}})
            : buildJson({{"email", jsonStr(email)}, {"code", jsonStr(code)}, {"nickname", jsonStr(nickname)}});
    runRequest(post("auth/verify", body, false), std::move(done), TokenRule::TakeFromLogin);
}

void SyncClient::passwordLogin(const std::string& email, const std::string& password, Callback done) {
    runRequest(
        post("auth/password-login", buildJson({{"email", jsonStr(email)}, {"password", jsonStr(password)}}), false),
        std::move(done), TokenRule::TakeFromLogin);
}

// Keeps the default token rule: a reset does not sign in, and a token already held stays.
void SyncClient::passwordReset(const std::string& email, const std::string& code, const std::string& newPassword,
                               const std::string& confirmPassword, Callback done) {
    runRequest(post("auth/password-reset",
                    buildJson({{"email", jsonStr(email)},
                               {"code", jsonStr(code)},
                               {"newPassword", jsonStr(newPassword)},
                               {"confirmPassword", jsonStr(confirmPassword)}}),
                    false),
               std::move(done));
}

void SyncClient::setPassword(const std::string& currentPassword, const std::string& newPassword,
                             const std::string& confirmPassword, Callback done) {
    // An empty current password is omitted, so the service sees no such member rather than an
    // empty one.
    const std::string body =
        currentPassword.empty()
            ? buildJson({{"newPassword", jsonStr(newPassword)}, {"confirmPassword", jsonStr(confirmPassword)}})
            : buildJson({{"currentPassword", jsonStr(currentPassword)},
                         {"newPassword", jsonStr(newPassword)},
                         {"confirmPassword", jsonStr(confirmPassword)}});
    runRequest(post("auth/password-set", body, true), std::move(done));
}

void SyncClient::passwordStatus(Callback done) { runRequest(get("auth/password-status"), std::move(done)); }

void SyncClient::getMe(Callback done) { runRequest(get("auth/me"), std::move(done)); }

// The request still carries the token, copied when runRequest is called. The local token is
// cleared once the result is in, whatever it is, so the client ends up signed out even when the
// network is down.
void SyncClient::logout(Callback done) {
    runRequest(post("auth/logout", "{}", true), std::move(done), TokenRule::Clear);
}

void SyncClient::renameNickname(const std::string& nickname, Callback done) {
    runRequest({"PATCH", "auth/profile", buildJson({{"nickname", jsonStr(nickname)}}), true}, std::move(done));
}

void SyncClient::fetchLibrary(Callback done) { runRequest(get("library"), std::move(done)); }

// The body is sent as it is, so it has to be complete JSON already, such as libraryToCloudJson
// gives.
void SyncClient::pushLibrary(const juce::String& body, Callback done) {
    runRequest(post("library", body.toStdString(), true), std::move(done));
}

void SyncClient::fetchSettings(Callback done) { runRequest(get("settings"), std::move(done)); }

void SyncClient::pushSettings(const juce::String& settingsJson, Callback done) {
    // The settings text goes in unquoted, as a nested object: {"settings":{...}}. Passing it
    // through jsonStr would send a string instead.
    runRequest(post("settings", buildJson({{"settings", settingsJson.toStdString()}}), true), std::move(done));
}

void SyncClient::runRequest(Request request, Callback done, TokenRule rule) {
    // jassert acts in debug builds only, and done is called below without a check, so an empty
    // callback must not be passed.
    jassert(done != nullptr);
    // The worker sees copies only: the message thread may change the token
    // while the request is out.
    std::thread([request = std::move(request), done = std::move(done), rule, url = baseUrl, bearer = token,
                 owner = self]() mutable {
        SyncResult result = doRequest(request, url, bearer);
        juce::MessageManager::callAsync([result = std::move(result), done = std::move(done), rule, owner] {
            SyncClient* client = *owner;
            if (client == nullptr) return;
            // The token is in place before done runs, so the callback can start a signed-in
            // request at once. A failed login, or one that brings no token, leaves the old token.
            if (rule == TokenRule::TakeFromLogin && result.ok && !result.token.empty()) client->token = result.token;
            if (rule == TokenRule::Clear) client->token.clear();
            done(result);
        });
    }).detach();
}

SyncResult SyncClient::doRequest(const Request& request, const juce::String& baseUrl, const std::string& token) {
    juce::String address = baseUrl;
    // A base ending in "api" and one ending in "api/" both give "api/library" for the path
    // "library".
    if (!address.endsWithChar('/')) address << "/";
    address << juce::String::fromUTF8(request.path.c_str());

    juce::String headers = "Content-Type: application/json\r\n";
    // With no token the header is left out and the request still goes, even when it asks for
    // authorization.
    if (request.withAuth && !token.empty())
        headers << "Authorization: Bearer " << juce::String::fromUTF8(token.c_str()) << "\r\n";

    juce::URL url(address);
    // Checked before a connection is opened; the refusal reaches the caller through the normal
    // callback.
    if (!safeToSendTo(url)) {
        SyncResult refused;
        refused.message = "insecure service address (use https:// for a service on another machine)";
        return refused;
    }
    if (request.method == "POST" || request.method == "PATCH")
        url = url.withPOSTData(juce::MemoryBlock(request.body.data(), request.body.size()));

    // Filled in through withStatusCode while the stream opens; it stays 0 when no HTTP status
    // arrives.
    int status = 0;
    // The method is named explicitly, since JUCE would otherwise send any request with post data
    // as a POST, PATCH included.
    std::unique_ptr<juce::InputStream> stream =
        url.createInputStream(juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                                  .withExtraHeaders(headers)
                                  .withConnectionTimeoutMs(kConnectionTimeoutMs)
                                  .withHttpRequestCmd(juce::String(request.method))
                                  .withStatusCode(&status));
    if (stream == nullptr) {
        SyncResult unreachable;
        unreachable.httpStatus = status;
        unreachable.message = "network unreachable (offline?)";
        return unreachable;
    }
    // Reads the body to its end, which blocks this worker thread and not the message thread.
    return parseSyncResponse(stream->readEntireStreamAsString(), status);
}

}  // namespace quorvel
