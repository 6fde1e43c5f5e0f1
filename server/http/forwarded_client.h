#pragma once

#include <string>
#include <vector>

#include <httplib.h>

namespace quorvel::sync {

// The client address a request's limits count against. Behind a load
// balancer every request's peer is the balancer, so the service is told the
// balancers' addresses (trustedProxies): when the peer is one of them, the
// client is the last address in X-Forwarded-For that is not itself a trusted
// proxy. Each proxy appends the address it was sent the request from;
// earlier entries were written by the client and are not believed. A peer
// not in the list is the client, whatever it sends.
std::string forwardedClient(const httplib::Request& request, const std::vector<std::string>& trustedProxies);

// Whether a peer is one of the trusted proxies, whose requests come from
// many clients.
bool isTrustedProxy(const std::string& peer, const std::vector<std::string>& trustedProxies);

// The comma-separated list of the configuration, as addresses; false with a
// message naming an entry that is not an IPv4 or IPv6 address.
bool parseTrustedProxies(const std::string& text, std::vector<std::string>& proxies, std::string& error);

}  // namespace quorvel::sync
