#pragma once

#include <string>

namespace quorvel::sync {

// The key every per-client limit (rate limits, connection and hashing caps)
// counts a request's remote address under. An IPv6 client is usually handed
// a whole /64, so it is keyed by that prefix ("2001:db8:1:2::/64"); an IPv4
// address, also one written IPv4-mapped ("::ffff:192.0.2.7"), is keyed by
// itself ("192.0.2.7"). Text that is no address is returned unchanged.
std::string clientAddressKey(const std::string& remoteAddress);

}  // namespace quorvel::sync
