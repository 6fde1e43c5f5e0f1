#pragma once

#include <string>
#include <vector>

#include <httplib.h>

#include "auth/accounts.h"
#include "config/service_config.h"
#include "documents/documents.h"
#include "log/service_log.h"

namespace quorvel::sync {

// Bodies above these are refused with 413 before they are read whole: the
// signed-in routes' documents, and the sign-in routes anyone may call.
constexpr size_t kMaxBodyBytes = 8 * 1024 * 1024;
constexpr size_t kMaxPublicBodyBytes = 4 * 1024;

// Every endpoint under config.basePath (which ends in "/api/"), the checks
// made from a request's headers before any route (origin, content type),
// plus JSON answers for the statuses the HTTP layer produces itself (404,
// 413, ...). Requests from config.trustedProxies count against the client
// they forward for.
void installRoutes(httplib::Server& server, const ServiceConfig& config, Accounts& accounts, Documents& documents,
                   ServiceLog& log);

}  // namespace quorvel::sync
