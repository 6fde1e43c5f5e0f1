#pragma once

#include <memory>
#include <string>

#include "config/service_config.h"
#include "storage/sql_backend.h"

namespace quorvel::sync {

// The back end the configuration names, connected; null with a message when
// it cannot be reached.
std::unique_ptr<SqlBackend> openBackend(const ServiceConfig& config, std::string& error);

}  // namespace quorvel::sync
