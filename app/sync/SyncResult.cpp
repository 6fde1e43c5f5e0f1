/*
 * Turns a reply's body and HTTP status into one SyncResult, picking up whichever known members the
 * reply has. An empty body, or one that is not a JSON object, returns early with the status, the
 * raw body and a message.
 */
#include "sync/SyncResult.h"
#include "sync/SyncJson.h"

namespace quorvel {

SyncResult parseSyncResponse(const juce::String& body, int httpStatus) {
    SyncResult r;
    r.httpStatus = httpStatus;
    r.rawBody = body;
    if (body.isEmpty()) {
        r.message = "empty response";
        return r;
    }
    const juce::var json = juce::JSON::parse(body);
    if (!isJsonObject(json)) {
        r.message = "bad JSON response";
        return r;
    }
    const juce::var code = json["code"];
    // Without an integer code the HTTP status stands in, so a bare 404 gives 404.
    r.code = code.isInt() || code.isInt64() ? static_cast<int>(code) : httpStatus;
    r.message = jsonText(json["message"]);
    // Both layers have to agree: HTTP 200 with a code of 401 in the body is not ok.
    r.ok = httpStatus >= 200 && httpStatus <= 299 && (r.code == 200 || r.code == 0);
    if (r.message.empty()) r.message = r.ok ? "OK" : "HTTP " + std::to_string(httpStatus);

    if (json["token"].isString()) r.token = jsonText(json["token"]);
    r.expiresAt = jsonInt64(json["expiresAt"]);
    r.updatedAt = jsonInt64(json["updatedAt"]);
    if (json["hasPassword"].isBool()) r.hasPassword = static_cast<bool>(json["hasPassword"]);
    if (const juce::var user = json["user"]; isJsonObject(user)) {
        r.userId = jsonText(user["id"]);
        r.email = jsonText(user["email"]);
        r.nickname = jsonText(user["nickname"]);
        r.avatarUrl = jsonText(user["avatarUrl"]);
    }
    return r;
}

}  // namespace quorvel
