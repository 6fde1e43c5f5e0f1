#include "limits/sign_in_limits.h"

namespace quorvel::sync {

SignInLimits::SignInLimits(const ServiceConfig& config, AttemptCounter& counter) : config(config), counter(counter) {}

bool SignInLimits::admit(const std::string& email, const std::string& clientAddress, int64_t nowMs,
                         Admission& admission, std::string& error) {
    // A normalised e-mail address holds no space, so the pair key is unambiguous.
    int64_t count = 0;
    admission = Admission::Refused;
    if (!counter.add("address " + clientAddress, nowMs, count, error)) return false;
    if (count > config.ratePerAddress) return true;
    if (!counter.add("pair " + email + " " + clientAddress, nowMs, count, error)) return false;
    if (count > config.ratePerEmail) return true;
    if (!counter.add("email " + email, nowMs, count, error)) return false;
    admission = count > config.slowDownPerEmail ? Admission::Slowed : Admission::Allowed;
    return true;
}

}  // namespace quorvel::sync
