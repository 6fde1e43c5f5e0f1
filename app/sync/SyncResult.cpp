#include "sync/SyncResult.h"
#include "sync/SyncJson.h"

namespace quorvel {

namespace {

// Integers as they are, floating-point values truncated toward zero.
juce::int64 numberOrZero(const juce::var& v) {
    if (v.isInt() || v.isInt64()) return static_cast<juce::int64>(v);
    if (v.isDouble()) return static_cast<juce::int64>(static_cast<double>(v));
    return 0;
}

std::string text(const juce::var& v) { return v.toString().toStdString(); }

}  // namespace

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
    r.code = code.isInt() || code.isInt64() ? static_cast<int>(code) : httpStatus;
    r.message = text(json["message"]);
    r.ok = httpStatus >= 200 && httpStatus <= 299 && (r.code == 200 || r.code == 0);
    if (r.message.empty()) r.message = r.ok ? "OK" : "HTTP " + std::to_string(httpStatus);

    if (json["token"].isString()) r.token = text(json["token"]);
    r.expiresAt = numberOrZero(json["expiresAt"]);
    r.updatedAt = numberOrZero(json["updatedAt"]);
    if (json["hasPassword"].isBool()) r.hasPassword = static_cast<bool>(json["hasPassword"]);
    if (const juce::var user = json["user"]; isJsonObject(user)) {
        r.userId = text(user["id"]);
        r.email = text(user["email"]);
        r.nickname = text(user["nickname"]);
        r.avatarUrl = text(user["avatarUrl"]);
    }
    return r;
}

}  // namespace quorvel
