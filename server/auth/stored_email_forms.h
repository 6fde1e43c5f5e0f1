#pragma once

#include <string>

#include "log/service_log.h"
#include "storage/store.h"

namespace quorvel::sync {

// Accounts made before e-mail addresses were normalised (NFKC, full lower
// case) may hold an address in an older form, e.g. "Émile@…" where only
// ASCII letters were lowered. Run at start, this gives each such account
// its normalised address, so a sign-in with any form of it finds the
// account. It leaves an account alone, and logs it, when another account
// already holds the normalised address (the old rule let look-alikes make
// two accounts; the one already normalised keeps the address) or when the
// stored address is no longer accepted at all (it held an invisible
// character). False only when the accounts cannot be listed.
bool normaliseStoredEmails(Store& store, ServiceLog& log, std::string& error);

}  // namespace quorvel::sync
