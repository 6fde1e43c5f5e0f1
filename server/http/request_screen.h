#pragma once

#include <string>
#include <vector>

#include <httplib.h>

namespace quorvel::sync {

// Refusals made from a request's headers alone, before any route or body:
// a request from a web page whose Origin is not in `allowedOrigins` (403),
// so a page the user visits cannot make the browser call the service for
// it; a request with a body that is not declared "application/json" (415),
// which also keeps out the plain forms a browser sends without asking.
// Returns true with `res` filled when the request is refused.
bool refuseByHeaders(const httplib::Request& req, httplib::Response& res,
                     const std::vector<std::string>& allowedOrigins);

}  // namespace quorvel::sync
