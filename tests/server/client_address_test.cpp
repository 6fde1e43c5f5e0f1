// The key per-client limits count under: an IPv6 client is one /64.
#include <gtest/gtest.h>

#include "limits/client_address.h"

namespace quorvel::sync {
namespace {

TEST(ClientAddressKey, IPv6IsKeyedByItsSlash64AndIPv4ByItself) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases) EXPECT_EQ(clientAddressKey(c.address), c.key) << c.address;
}

}  // namespace
}  // namespace quorvel::sync
