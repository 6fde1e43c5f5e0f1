#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvel::sync {

// One answer: the HTTP status and the JSON text sent with it. Every answer
// carries "code" (200 on success, else the HTTP status) and "message".
struct Reply {
    int status = 200;
    std::string body;
};

// 200 with "code" 200, "message" "OK" (unless fields name one) and the fields.
Reply successReply(const nlohmann::json& fields = nlohmann::json::object());
Reply errorReply(int status, const std::string& message);

}  // namespace quorvel::sync
