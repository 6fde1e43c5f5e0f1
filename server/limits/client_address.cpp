/*
 * Reduces an address to its limit key by parsing it as IPv6.
 */
#include "limits/client_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace quorvel::sync {

std::string clientAddressKey(const std::string& remoteAddress) {
    in6_addr v6{};
    // Dotted IPv4 fails this parse too and is returned as it stands.
    if (inet_pton(AF_INET6, remoteAddress.c_str(), &v6) != 1) return remoteAddress;
    char text[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        in_addr v4{};
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        inet_ntop(AF_INET, &v4, text, sizeof text);
        return text;
    }
    // Clearing the low 64 bits gives 2001:db8:1:2::7 and 2001:db8:1:2::9 one key.
    std::memset(&v6.s6_addr[8], 0, 8);
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

}  // namespace quorvel::sync
