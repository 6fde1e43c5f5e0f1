/*
 * Bridges a callback request to a plain return value: the callback fills a local optional, and the
 * message loop runs until that is set or maxMs passes.
 */
#include "app/sync/sync_result_waiter.h"

#include <optional>

#include "app/support/view_test_support.h"

namespace quorvel::test {

SyncResult awaitResult(const std::function<void(SyncClient::Callback)>& start, int maxMs) {
    std::optional<SyncResult> got;
    start([&got](SyncResult r) { got = std::move(r); });
    if (!runMessagesUntil([&got] { return got.has_value(); }, maxMs)) {
        SyncResult none;
        none.httpStatus = -1;
        none.message = "no result arrived";
        return none;
    }
    return *got;
}

}  // namespace quorvel::test
