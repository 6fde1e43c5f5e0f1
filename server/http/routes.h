#pragma once

#include <string>
#include <vector>

#include <httplib.h>

#include "auth/accounts.h"
#include "documents/documents.h"
#include "log/service_log.h"

namespace quorvel::sync {

// Bodies above this are refused with 413 before they are read whole.
constexpr size_t kMaxBodyBytes = 8 * 1024 * 1024;

// Every endpoint under basePath (which ends in "/api/"), plus JSON answers
// for the statuses the HTTP layer produces itself (404, 413, ...). Requests
// from trustedProxies count against the client they forward for.
void installRoutes(httplib::Server& server, const std::string& basePath, const std::vector<std::string>& trustedProxies,
                   Accounts& accounts, Documents& documents, ServiceLog& log);

}  // namespace quorvel::sync
