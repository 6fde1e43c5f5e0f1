/*
 * Works out which address a request counts against. The socket's peer is the starting point, and
 * only while the address in hand is a trusted proxy does the search step back through the
 * forwarded list. Proxies are matched as exact text.
 */
#include "http/forwarded_client.h"

#include <arpa/inet.h>

#include <algorithm>

namespace quorvel::sync {
namespace {

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool isAddress(const std::string& text) {
    // in6_addr is the larger of the two binary forms, so one buffer fits either parse.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::vector<std::string> commaSeparated(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        // A missing comma gives npos, which min turns into the text's end; start then becomes size
        // + 1 and the loop stops. "a," yields "a" and "", and empty text yields one empty item.
        const size_t comma = std::min(text.find(',', start), text.size());
        items.push_back(trimmed(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return items;
}

}  // namespace

bool isTrustedProxy(const std::string& peer, const std::vector<std::string>& trustedProxies) {
    return std::find(trustedProxies.begin(), trustedProxies.end(), peer) != trustedProxies.end();
}

std::string forwardedClient(const httplib::Request& request, const std::vector<std::string>& trustedProxies) {
    auto trusted = [&](const std::string& address) { return isTrustedProxy(address, trustedProxies); };
    std::string client = request.remote_addr;
    if (!trusted(client)) return client;
    // Several X-Forwarded-For lines read as one list, in order.
    std::vector<std::string> hops;
    const size_t lines = request.get_header_value_count("X-Forwarded-For");
    for (size_t i = 0; i < lines; ++i)
        for (std::string& hop : commaSeparated(request.get_header_value("X-Forwarded-For", i)))
            hops.push_back(std::move(hop));
    for (auto hop = hops.rbegin(); hop != hops.rend() && trusted(client); ++hop) {
        if (!isAddress(*hop)) break;  // a proxy wrote nothing usable: keep the last trusted hop
        client = *hop;
    }
    return client;
}

bool parseTrustedProxies(const std::string& text, std::vector<std::string>& proxies, std::string& error) {
    proxies.clear();
    // Without this test blank text would become one empty item and be refused as a bad address.
    if (trimmed(text).empty()) return true;
    for (const std::string& item : commaSeparated(text)) {
        if (!isAddress(item)) {
            error = "trusted proxy \"" + item + "\" is not an IPv4 or IPv6 address";
            return false;
        }
        proxies.push_back(item);
    }
    return true;
}

}  // namespace quorvel::sync
