/*
 * Screens a request by Origin first, then by its declared media type, so one failing both gets
 * 403; res is left untouched unless it is refused.
 */
#include "http/request_screen.h"

#include <algorithm>
#include <cctype>

#include "http/reply.h"

namespace quorvel::sync {
namespace {

// "Application/JSON; charset=utf-8" -> "application/json".
std::string mediaType(const std::string& contentType) {
    // Without a ';' find gives npos, so substr keeps the whole value.
    std::string type = contentType.substr(0, contentType.find(';'));
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
               type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

// Goes by the method alone: a POST with an empty body still needs the content type.
bool carriesBody(const std::string& method) { return method == "POST" || method == "PATCH" || method == "PUT"; }

}  // namespace

bool refuseByHeaders(const httplib::Request& req, httplib::Response& res,
                     const std::vector<std::string>& allowedOrigins) {
    Reply refusal;
    const std::string origin = req.get_header_value("Origin");
    // A request without an Origin header must skip the lookup, since its empty origin would not be
    // found in the list.
    if (req.has_header("Origin") &&
        std::find(allowedOrigins.begin(), allowedOrigins.end(), origin) == allowedOrigins.end())
        refusal = errorReply(403, "requests from the web page " + origin.substr(0, 200) + " are not allowed");
    else if (carriesBody(req.method) && mediaType(req.get_header_value("Content-Type")) != "application/json")
        refusal = errorReply(415, "the request body must be sent as Content-Type: application/json");
    else
        return false;
    res.status = refusal.status;
    res.set_content(refusal.body, "application/json");
    return true;
}

}  // namespace quorvel::sync
