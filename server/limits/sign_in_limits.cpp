/*
 * Runs an attempt through the client, pair and account counts in turn, stopping at the first
 * refusal; addressMayTry reads the client count under the same key.
 */
#include "limits/sign_in_limits.h"

#include "limits/client_address.h"

namespace quorvel::sync {

SignInLimits::SignInLimits(const ServiceConfig& config, AttemptCounter& counter) : config(config), counter(counter) {}

bool SignInLimits::admit(const std::string& email, const std::string& clientAddress, int64_t nowMs,
                         Admission& admission, std::string& error) {
    // A normalised e-mail address holds no space, so the pair key is unambiguous.
    const std::string client = clientAddressKey(clientAddress);
    int64_t count = 0;
    // Set first, so an early return or a counter failure leaves the attempt refused.
    admission = Admission::Refused;
    if (!counter.add("address " + client, nowMs, count, error)) return false;
    if (count > config.ratePerAddress) return true;
    if (!counter.add("pair " + email + " " + client, nowMs, count, error)) return false;
    if (count > config.ratePerEmail) return true;
    if (!counter.add("email " + email, nowMs, count, error)) return false;
    admission = count > config.slowDownPerEmail ? Admission::Slowed : Admission::Allowed;
    return true;
}

bool SignInLimits::addressMayTry(const std::string& clientAddress, int64_t nowMs, bool& may, std::string& error) {
    int64_t count = 0;
    if (!counter.peek("address " + clientAddressKey(clientAddress), nowMs, count, error)) return false;
    // The peeked count leaves out the coming attempt, hence < here and > in admit: with a limit of
    // 5, admit passes the fifth, and a peek of 5 says no.
    may = count < config.ratePerAddress;
    return true;
}

}  // namespace quorvel::sync
