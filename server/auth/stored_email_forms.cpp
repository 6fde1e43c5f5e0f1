#include "auth/stored_email_forms.h"

#include "auth/email_address.h"

namespace quorvel::sync {

bool normaliseStoredEmails(Store& store, ServiceLog& log, std::string& error) {
    std::vector<std::pair<std::string, std::string>> users;
    if (!store.listNonAsciiUserEmails(users, error)) return false;
    int moved = 0;
    for (const auto& [id, stored] : users) {
        std::string normalised, refusal;
        if (!normaliseEmail(stored, normalised, refusal)) {
            log.write("account " + id + " keeps an address no longer accepted: " + refusal);
            continue;
        }
        if (normalised == stored) continue;
        // A failure here (another process moving the same account at the
        // same moment) leaves the account as it was until the next start.
        bool done = false;
        std::string failure;
        if (!store.moveEmail(id, normalised, done, failure))
            log.write("account " + id + " keeps its older address form for now: " + failure);
        else if (done)
            ++moved;
        else
            log.write("account " + id + " keeps its older address form: another account holds " + normalised);
    }
    if (moved > 0) log.write("normalised the e-mail address of " + std::to_string(moved) + " accounts");
    return true;
}

}  // namespace quorvel::sync
