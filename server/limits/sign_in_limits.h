#pragma once

#include <string>

#include "config/service_config.h"
#include "limits/attempt_counter.h"

namespace quorvel::sync {

enum class Admission {
    Allowed,
    Slowed,   // past the per-account ceiling: let in, after a wait
    Refused,  // past a limit of the client's own: 429
};

// The limits on attempts at an account: codes asked for, codes and passwords
// tried, current passwords given to change one. They are shaped so that a
// stranger cannot lock the owner out:
//  - per client address, every attempt from it (ratePerAddress);
//  - per e-mail address and client address together (ratePerEmail): one
//    client's attempts at one account. A stranger fills only their own
//    count, so the owner, from another address, is never refused for it;
//  - per e-mail address over all clients (slowDownPerEmail), set so that
//    only many addresses together reach it. Beyond it each attempt at that
//    account is slowed, the owner's too, but none is refused for it.
// A refused attempt stops counting at the limit that refused it, so one
// address adds at most ratePerEmail to an account's ceiling. Client
// addresses count under their clientAddressKey (an IPv6 client by its /64).
class SignInLimits {
public:
    SignInLimits(const ServiceConfig& config, AttemptCounter& counter);

    // Counts one attempt at `email` from `clientAddress`; false with a
    // message when the counts cannot be kept.
    bool admit(const std::string& email, const std::string& clientAddress, int64_t nowMs, Admission& admission,
               std::string& error);

    // Whether the client is still under its per-address limit, so that an
    // attempt from it would not be refused for that; counts nothing. False
    // with a message when the counts cannot be read.
    bool addressMayTry(const std::string& clientAddress, int64_t nowMs, bool& may, std::string& error);

private:
    const ServiceConfig& config;
    AttemptCounter& counter;
};

}  // namespace quorvel::sync
