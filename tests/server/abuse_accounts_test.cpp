// Abuse of accounts by people without them: strangers locking owners out,
// guessing a signed-in device's current password, look-alike e-mail
// addresses and nicknames, acknowledged writes lost on power failure, and
// several service processes on one database each counting limits alone.
// Every client is on loopback; other clients are other 127.0.0.0/8 addresses.
#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "server/raw_connection.h"
#include "server/sync_service.h"

namespace sync_test {
namespace {

bool onPostgres() { return std::getenv("QUORVEL_SYNC_TEST_POSTGRES") != nullptr; }

std::string passwordLogin(const std::string& email, const std::string& password) {
    return jsonObject({{"email", email}, {"password", password}});
}

// Signs in by code and sets a first password; the token of that sign-in.
std::string ownerWithPassword(const SyncService& service, const std::string& email, const std::string& password) {
    Answer login = signInByCode(service, email);
    if (login.status != 200) return "";
    const std::string token = login.body["token"];
    Answer set = call(service, "POST", "auth/password-set",
                      jsonObject({{"newPassword", password}, {"confirmPassword", password}}), token);
    return set.status == 200 ? token : "";
}

// The limits as shipped: 10 sign-in requests per e-mail address from one
// client address, 60 per client address, in 10 minutes.
const std::vector<std::string> kShippedLimits = {"--rate-per-email", "10", "--rate-per-address", "60"};

TEST(NoLockOut, AStrangersWrongPasswordsAndCodesNeverStopTheOwnerFromAnotherAddress) {
    SyncService service(kShippedLimits);
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("victim");
    ASSERT_FALSE(ownerWithPassword(service, email, "owners-secret").empty());
    ASSERT_EQ(call(service, "POST", "auth/send-code", jsonObject({{"email", email}})).status, 200);
    const std::string ownersCode = service.lastCodeFor(email);
    ASSERT_EQ(ownersCode.size(), 6u);

    // The stranger: wrong passwords, a code of their own and wrong codes,
    // until their own limit stops them.
    const std::string stranger = freshLoopbackAddress();
    int strangerRequests = 0;
    for (int i = 0; i < 6; ++i, ++strangerRequests)
        EXPECT_EQ(callFrom(service, stranger, "POST", "auth/password-login",
                           passwordLogin(email, "guess-" + std::to_string(i)))
                      .status,
                  401);
    EXPECT_EQ(callFrom(service, stranger, "POST", "auth/send-code", jsonObject({{"email", email}})).status, 200);
    ++strangerRequests;
    Answer wrongCode;
    for (int i = 0; i < 3; ++i, ++strangerRequests) {
        wrongCode = callFrom(service, stranger, "POST", "auth/verify",
                             jsonObject({{"email", email}, {"code", ownersCode == "000000" ? "000001" : "000000"}}));
        EXPECT_EQ(wrongCode.status, 401) << wrongCode.raw;
    }
    ASSERT_EQ(strangerRequests, 10);
    EXPECT_EQ(callFrom(service, stranger, "POST", "auth/password-login", passwordLogin(email, "guess-x")).status, 429)
        << "the stranger's own limit still holds";

    // The owner, from their own address: the code asked for before the
    // attack, the password, and a fresh code.
    Answer byCode = call(service, "POST", "auth/verify", jsonObject({{"email", email}, {"code", ownersCode}}));
    EXPECT_EQ(byCode.status, 200) << byCode.raw;
    Answer byPassword = call(service, "POST", "auth/password-login", passwordLogin(email, "owners-secret"));
    EXPECT_EQ(byPassword.status, 200) << byPassword.raw;
    EXPECT_EQ(signInByCode(service, email).status, 200);
}

TEST(NoLockOut, ADistributedAttackPastTheEmailCeilingIsSlowedAndTheOwnerStillGetsIn) {
    SyncService service({"--rate-per-email", "10", "--rate-per-address", "60", "--slow-down-per-email", "8"});
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("target");
    ASSERT_FALSE(ownerWithPassword(service, email, "owners-secret").empty());

    // Three addresses, each far under its own limit, together past the ceiling.
    for (int address = 0; address < 3; ++address) {
        const std::string stranger = freshLoopbackAddress();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(
                callFrom(service, stranger, "POST", "auth/password-login", passwordLogin(email, "guess-guess")).status,
                401);
    }
    EXPECT_NE(service.logText().find("slowing sign-in attempts for " + email), std::string::npos)
        << "past the ceiling every attempt on the address waits before it is checked";
    Answer owner = call(service, "POST", "auth/password-login", passwordLogin(email, "owners-secret"));
    EXPECT_EQ(owner.status, 200) << owner.raw;
}

TEST(PasswordChange, AChangeSignsOutOnlyOtherDevicesAndCurrentPasswordGuessesAreLimitedLikeLogins) {
    SyncService service({"--rate-per-email", "8"});
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("stolen-laptop");
    const std::string laptop = ownerWithPassword(service, email, "first-secret");
    ASSERT_FALSE(laptop.empty());
    Answer second = signInByCode(service, email);
    ASSERT_EQ(second.status, 200);
    const std::string desktop = second.body["token"];
    auto change = [&](const std::string& current, const std::string& next) {
        return call(service, "POST", "auth/password-set",
                    jsonObject({{"currentPassword", current}, {"newPassword", next}, {"confirmPassword", next}}),
                    laptop);
    };

    Answer changed = change("first-secret", "second-secret");
    ASSERT_EQ(changed.status, 200) << changed.raw;
    EXPECT_EQ(changed.body["otherSessionsSignedOut"], 1) << changed.raw;
    EXPECT_EQ(call(service, "GET", "auth/me", "", laptop).status, 200) << "the device that changed it stays signed in";
    EXPECT_EQ(call(service, "GET", "library", "", desktop).status, 401) << "every other device is signed out";

    // Two sign-ins by code and the change took 5 of the 8 attempts.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(change("guess-" + std::to_string(i), "taken-over").status, 403);
    Answer limited = change("second-secret", "taken-over");
    EXPECT_EQ(limited.status, 429) << "guesses past the limit are not checked, right or wrong: " << limited.raw;
    EXPECT_EQ(
        call(service, "POST", "auth/password-login", jsonObject({{"email", email}, {"password", "second-secret"}}), "")
            .status,
        429)
        << "the same count as logins from this client";
}

// A form of an address and the form it stands for; an empty canonical form
// means the address is refused.
struct AddressForm {
    const char* name;
    std::string typed;
    std::string canonical;
};

TEST(Addresses, LookAlikeFormsReachOneAccountAndInvisibleCharactersAreRefused) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string tag = freshEmail("x").substr(2, 8);  // a fresh hex part
    const std::string plain = "ann" + tag + "@example.org";
    const std::string accented = "\xC3\xA9lodie" + tag + "@example.org";  // élodie, composed
    std::string fullWidth;                                                // ａｎｎ… in full-width letters
    for (char c : "ann" + tag) {
        if (c >= 'a' && c <= 'z')
            fullWidth += "\xEF\xBD" + std::string(1, static_cast<char>(0x81 + c - 'a'));
        else
            fullWidth += "\xEF\xBC" + std::string(1, static_cast<char>(0x90 + c - '0'));
    }
    fullWidth +=
        "\xEF\xBC\xA0"
        "example.org";  // full-width @

    const std::vector<AddressForm> forms = {
        {"full-width letters and @", fullWidth, plain},
        {"upper case beyond ASCII", "\xC3\x89LODIE" + tag + "@EXAMPLE.ORG", accented},
        {"decomposed accent", "e\xCC\x81lodie" + tag + "@example.org", accented},
        {"zero-width space", "ann" + tag + "\xE2\x80\x8B@example.org", ""},
        {"zero-width joiner", "an\xE2\x80\x8Dn" + tag + "@example.org", ""},
        {"soft hyphen", "an\xC2\xADn" + tag + "@example.org", ""},
        {"right-to-left override", "\xE2\x80\xAEnna" + tag + "@example.org", ""},
        {"C1 control", "ann" + tag + "\xC2\x85@example.org", ""},
    };
    const std::string plainId = signInByCode(service, plain).body["user"]["id"];
    const std::string accentedId = signInByCode(service, accented).body["user"]["id"];
    ASSERT_FALSE(plainId.empty());
    ASSERT_FALSE(accentedId.empty());
    for (const AddressForm& form : forms) {
        Answer sent = call(service, "POST", "auth/send-code", jsonObject({{"email", form.typed}}));
        if (form.canonical.empty()) {
            EXPECT_EQ(sent.status, 400) << form.name << ": " << sent.raw;
            continue;
        }
        ASSERT_EQ(sent.status, 200) << form.name << ": " << sent.raw;
        Answer login = call(service, "POST", "auth/verify",
                            jsonObject({{"email", form.typed}, {"code", service.lastCodeFor(form.canonical)}}));
        ASSERT_EQ(login.status, 200) << form.name << ": " << login.raw;
        EXPECT_EQ(login.body["user"]["email"], form.canonical) << form.name;
        EXPECT_EQ(login.body["user"]["id"], form.canonical == plain ? plainId : accentedId) << form.name;
    }
}

// Runs one statement on the database the services of this run use:
// PostgreSQL when the suite runs under scripts/with-postgres, else this file.
bool runSql(const std::string& sqlitePath, const std::string& sql, std::string& error) {
    if (const char* conninfo = std::getenv("QUORVEL_SYNC_TEST_POSTGRES")) {
        PGconn* connection = PQconnectdb(conninfo);
        PGresult* result = PQexec(connection, sql.c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!ok) error = PQerrorMessage(connection);
        PQclear(result);
        PQfinish(connection);
        return ok;
    }
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(sqlitePath.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return ok;
}

// An account made before addresses were normalised keeps its un-normalised
// address in the database; it is still the account the normalised form reaches.
TEST(Addresses, AnAccountStoredUnderAnOlderFormIsStillFound) {
    kelvo_test::TempFolder dir("quorvel_sync_legacy");
    const std::vector<std::string> database = {"--sqlite-path", dir.path() + "/old.db"};
    {
        SyncService first(database);  // makes the tables
        ASSERT_TRUE(first.started()) << first.startError();
    }
    // Only ASCII letters were lowered before: the full-width "Ｌ" and "É" stayed.
    const std::string tag = freshEmail("x").substr(2, 8);
    const std::string insert = "INSERT INTO users (id, email, nickname) VALUES ('legacy-1-" + tag +
                               "', '\xEF\xBC\xAC"
                               "egacy" +
                               tag + "@example.org', 'old'), ('legacy-2-" + tag +
                               "', '\xC3\x89"
                               "mile" +
                               tag + "@example.org', 'old2')";
    std::string error;
    ASSERT_TRUE(runSql(dir.path() + "/old.db", insert, error)) << error;

    SyncService second(database);
    ASSERT_TRUE(second.started()) << second.startError();
    for (const auto& [typed, id] :
         {std::pair<std::string, std::string>{"legacy" + tag + "@example.org", "legacy-1-" + tag},
          {"\xC3\xA9mile" + tag + "@example.org", "legacy-2-" + tag}}) {
        Answer login = signInByCode(second, typed);
        ASSERT_EQ(login.status, 200) << typed << ": " << login.raw;
        EXPECT_EQ(login.body["user"]["id"], id) << typed;
        EXPECT_EQ(login.body["user"]["email"], typed);
    }
}

TEST(Nicknames, DirectionOverridesAndControlCharactersAreRefusedAndMarkupIsKeptAsText) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    Answer login = signInByCode(service, freshEmail("nick"));
    ASSERT_EQ(login.status, 200);
    const std::string token = login.body["token"];
    auto rename = [&](const std::string& nickname) {
        return call(service, "PATCH", "auth/profile", jsonObject({{"nickname", nickname}}), token);
    };

    for (const std::string& refused : {std::string("evil\xE2\x80\xAEgnp.exe"),  // right-to-left override
                                       std::string("a\xE2\x81\xA6"
                                                   "b"),  // left-to-right isolate
                                       std::string("a\xE2\x80\x8F"
                                                   "b"),  // right-to-left mark
                                       std::string("line\xE2\x80\xA8"
                                                   "break"),                // line separator
                                       std::string("next\xC2\x85line")}) {  // C1 control
        Answer a = rename(refused);
        EXPECT_EQ(a.status, 400) << a.raw;
    }
    // Text that looks like markup is a nickname like any other: kept and sent back as typed.
    const std::string markup = "<b>DJ</b> &amp; <script>x</script>";
    ASSERT_EQ(rename(markup).status, 200);
    EXPECT_EQ(call(service, "GET", "auth/me", "", token).body["user"]["nickname"], markup);
    // Joined emoji need the zero-width joiner: it stays allowed.
    EXPECT_EQ(rename("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x8E\xA4 DJ").status, 200);
}

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Durability, AnAcknowledgedPushIsSyncedToDiskBeforeItsAnswer) {
    if (onPostgres()) GTEST_SKIP() << "PostgreSQL's durability is the server's own setting";
    kelvo_test::TempFolder dir("quorvel_sync_flush");
    const std::string flushes = dir.path() + "/flushes.txt";
    setenv("LD_PRELOAD", QUORVEL_FLUSH_RECORDER, 1);
    setenv("QUORVEL_TEST_FLUSH_LOG", flushes.c_str(), 1);
    SyncService service;
    unsetenv("LD_PRELOAD");
    unsetenv("QUORVEL_TEST_FLUSH_LOG");
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string token = signInByCode(service, freshEmail("durable")).body["token"];

    const std::string wal = "/sync.db-wal";
    auto walSyncs = [&] {
        int count = 0;
        for (const std::string& line : linesOf(flushes))
            count += line.size() >= wal.size() && line.compare(line.size() - wal.size(), wal.size(), wal) == 0;
        return count;
    };
    for (int push = 0; push < 3; ++push) {
        const int before = walSyncs();
        ASSERT_EQ(call(service, "POST", "library", libraryBody(3 + push), token).status, 200);
        EXPECT_GT(walSyncs(), before) << "push " << push + 1 << " was answered before its log reached the disk";
    }
}

TEST(SeveralProcesses, CodesTokensAndLimitsHoldAcrossTwoServicesOnOneDatabase) {
    if (!onPostgres()) GTEST_SKIP() << "several processes share a PostgreSQL database (scripts/with-postgres)";
    const std::vector<std::string> limits = {"--rate-per-address", "4"};
    SyncService a(limits);
    SyncService b(limits);
    ASSERT_TRUE(a.started()) << a.startError();
    ASSERT_TRUE(b.started()) << b.startError();

    // A code asked for at one is verified at the other, by the same client,
    // and its token works at both.
    const std::string email = freshEmail("roaming");
    const std::string device = a.clientAddress();
    ASSERT_EQ(call(a, "POST", "auth/send-code", jsonObject({{"email", email}})).status, 200);
    Answer login =
        callFrom(b, device, "POST", "auth/verify", jsonObject({{"email", email}, {"code", a.lastCodeFor(email)}}));
    ASSERT_EQ(login.status, 200) << login.raw;
    const std::string token = login.body["token"];
    EXPECT_EQ(call(a, "GET", "auth/me", "", token).status, 200);
    EXPECT_EQ(call(b, "GET", "auth/me", "", token).status, 200);

    // One client address's requests count together, whichever process answers.
    const std::string client = freshLoopbackAddress();
    for (int i = 0; i < 4; ++i) {
        Answer sent =
            callFrom(i % 2 ? b : a, client, "POST", "auth/send-code", jsonObject({{"email", freshEmail("n")}}));
        EXPECT_EQ(sent.status, 200) << "request " << i + 1 << ": " << sent.raw;
    }
    for (const SyncService* service : {&a, &b}) {
        Answer refused = callFrom(*service, client, "POST", "auth/send-code", jsonObject({{"email", freshEmail("n")}}));
        EXPECT_EQ(refused.status, 429) << "the fifth request reached a process that had seen only two: " << refused.raw;
    }
    // And either process refuses that client before reading a body, from the shared counts.
    for (const SyncService* service : {&a, &b}) {
        RawConnection heavy(client, service->listeningPort());
        heavy.send("POST " + service->basePath() +
                   "auth/send-code HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 8388608\r\n\r\n");
        heavy.readAll(std::chrono::seconds(4));
        EXPECT_EQ(heavy.status(), 429) << heavy.received();
    }
}

// Behind a load balancer every request comes from the balancer: the client
// it forwards for is the one whose requests count, and nobody else can
// choose whom they count as.
TEST(SeveralProcesses, BehindABalancerEachForwardedClientHasLimitsOfItsOwn) {
    const std::string balancer = freshLoopbackAddress();
    SyncService service({"--trusted-proxies", "192.0.2.1, " + balancer, "--rate-per-address", "2"});
    ASSERT_TRUE(service.started()) << service.startError();
    auto sendCode = [&](const std::string& from, const std::string& forwardedFor) {
        httplib::Headers headers;
        if (!forwardedFor.empty()) headers.emplace("X-Forwarded-For", forwardedFor);
        return callFrom(service, from, "POST", "auth/send-code", jsonObject({{"email", freshEmail("lb")}}), "", headers)
            .status;
    };
    struct Step {
        const char* what;
        std::string from;
        std::string forwardedFor;
        int status;
    };
    const std::string direct = freshLoopbackAddress();
    const Step steps[] = {
        {"first client, 1", balancer, "203.0.113.5", 200},
        {"first client, 2", balancer, "203.0.113.5", 200},
        {"first client past its limit", balancer, "203.0.113.5", 429},
        // What the client itself wrote before the balancer's entry is not believed.
        {"first client naming another", balancer, "198.51.100.9, 203.0.113.5", 429},
        {"second client", balancer, "203.0.113.6", 200},
        // A client not behind a trusted balancer counts as itself, whatever it claims.
        {"direct client, 1", direct, "203.0.113.7", 200},
        {"direct client, 2", direct, "203.0.113.8", 200},
        {"direct client past its limit", direct, "203.0.113.9", 429},
    };
    for (const Step& step : steps) EXPECT_EQ(sendCode(step.from, step.forwardedFor), step.status) << step.what;
}

}  // namespace
}  // namespace sync_test
