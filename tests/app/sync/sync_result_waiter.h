#pragma once

#include <functional>

#include "sync/SyncClient.h"

namespace quorvel::test {

// Starts a request with a callback and runs the message loop until its
// result arrives; an empty result (httpStatus -1) when none came in time.
SyncResult awaitResult(const std::function<void(SyncClient::Callback)>& start, int maxMs = 20000);

}  // namespace quorvel::test
