/*
 * Builds JSON answers whose text may hold bytes taken from a request.
 */
#include "http/reply.h"

namespace quorvel::sync {

Reply successReply(const nlohmann::json& fields) {
    nlohmann::json body = {{"code", 200}, {"message", "OK"}};
    for (auto it = fields.begin(); it != fields.end(); ++it) body[it.key()] = it.value();
    // The replace handler turns invalid UTF-8 into U+FFFD; the default strict one would throw.
    return Reply{200, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Reply errorReply(int status, const std::string& message) {
    nlohmann::json body = {{"code", status}, {"message", message}};
    return Reply{status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace quorvel::sync
