// Signing in by e-mailed code and by password, against the running service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "server/sync_service.h"

namespace sync_test {
namespace {

std::string verifyBody(const std::string& email, const std::string& code) {
    return jsonObject({{"email", email}, {"code", code}});
}

// Differs from the given code in every case: "000000" gives "000001", and anything else gives
// "000000".
std::string otherCode(const std::string& code) { return code == "000000" ? "000001" : "000000"; }

TEST(SignInByCode, TheLoggedCodeSignsInOnceWithEveryFieldTheClientReads) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("Ann");

    // The address goes out padded with spaces but is looked up and verified without them, so the
    // test passes only if both forms lead to the same code.
    Answer sent = call(service, "POST", "auth/send-code", jsonObject({{"email", "  " + email + " "}}));
    ASSERT_EQ(sent.status, 200) << sent.raw;
    EXPECT_EQ(sent.body["code"], 200);
    const std::string code = service.lastCodeFor(email);
    ASSERT_EQ(code.size(), 6u) << service.logText();

    // Taken before the request, so the clock reading that expiresAt is compared with cannot be
    // later than the moment the token was issued.
    const auto before = std::chrono::system_clock::now();
    Answer login =
        call(service, "POST", "auth/verify", jsonObject({{"email", email}, {"code", code}, {"nickname", "Annie"}}));
    ASSERT_EQ(login.status, 200) << login.raw;
    EXPECT_EQ(login.body["code"], 200);
    EXPECT_EQ(login.body["message"], "OK");
    ASSERT_TRUE(login.body["token"].is_string());
    EXPECT_GE(login.body["token"].get<std::string>().size(), 32u);
    ASSERT_TRUE(login.body["expiresAt"].is_number_integer());
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    // 24 hours are 86,400,000 ms. An expiry given in seconds would be about a thousand times
    // smaller than nowMs and fail here.
    EXPECT_GT(login.body["expiresAt"].get<int64_t>(), nowMs + 24LL * 3600 * 1000) << "expiresAt is in milliseconds";
    const nlohmann::json& user = login.body["user"];
    // Addresses are kept trimmed and in lower case.
    std::string lower = email;
    // The cast to unsigned char matters because std::tolower has undefined behaviour for negative
    // values other than EOF, which a plain char can hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(user["email"], lower);
    EXPECT_EQ(user["nickname"], "Annie");
    EXPECT_TRUE(user["id"].is_string() && !user["id"].get<std::string>().empty());
    EXPECT_TRUE(user["avatarUrl"].is_string());

    const std::string token = login.body["token"];
    Answer me = call(service, "GET", "auth/me", "", token);
    ASSERT_EQ(me.status, 200) << me.raw;
    // Compares the whole user object, so the login answer and auth/me must agree on every field,
    // not just on the id.
    EXPECT_EQ(me.body["user"], user);
    EXPECT_EQ(me.body["hasPassword"], false);

    // The same address and code as in the successful login, so the earlier use is the reason left
    // for a refusal.
    Answer again = call(service, "POST", "auth/verify", verifyBody(email, code));
    EXPECT_EQ(again.status, 401) << "a code signs in only once: " << again.raw;

    // Signing in again keeps the account and its nickname.
    Answer second = signInByCode(service, email);
    ASSERT_EQ(second.status, 200) << second.raw;
    EXPECT_EQ(second.body["user"]["id"], user["id"]);
    EXPECT_EQ(second.body["user"]["nickname"], "Annie");
    // Each sign-in must hand out a token of its own; the logout test relies on this to end one
    // session and keep the other.
    EXPECT_NE(second.body["token"], login.body["token"]);
}

// How many wrong codes come before the right one, and whether it still works.
struct WrongTries {
    // Number of wrong codes sent before the right one.
    int wrong;
    // Expected outcome of the right code afterwards: true means 200 with a token, false means 401
    // without one.
    bool rightCodeWorks;
};

class WrongCodes : public testing::TestWithParam<WrongTries> {};

// Checks both sides of the limit. After four wrong codes the right one still gets 200; after five
// it gets 401, just as a wrong one does.
TEST_P(WrongCodes, FiveWrongTriesUseTheCodeUp) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("guess");
    ASSERT_EQ(call(service, "POST", "auth/send-code", jsonObject({{"email", email}})).status, 200);
    const std::string code = service.lastCodeFor(email);
    ASSERT_EQ(code.size(), 6u);

    for (int i = 0; i < GetParam().wrong; ++i) {
        // Every try sends the same wrong code, so repeating a guess has to count as a new try.
        Answer wrong = call(service, "POST", "auth/verify", verifyBody(email, otherCode(code)));
        ASSERT_EQ(wrong.status, 401) << "try " << i + 1 << ": " << wrong.raw;
        EXPECT_FALSE(wrong.body.contains("token"));
        EXPECT_FALSE(wrong.body["message"].get<std::string>().empty());
    }
    Answer right = call(service, "POST", "auth/verify", verifyBody(email, code));
    EXPECT_EQ(right.status, GetParam().rightCodeWorks ? 200 : 401) << right.raw;
    EXPECT_EQ(right.body.contains("token"), GetParam().rightCodeWorks);

    // A fresh code always works again.
    EXPECT_EQ(signInByCode(service, email).status, 200);
}

// The generator builds names from the count, giving "4Wrong" and "5Wrong". GoogleTest needs these
// names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Tries, WrongCodes, testing::Values(WrongTries{4, true}, WrongTries{5, false}),
                         [](const auto& info) { return std::to_string(info.param.wrong) + "Wrong"; });

// Sends 24 different wrong codes from 24 threads. If the service read the try count and raised it
// in separate steps, several guesses could pass on the same count and more than five would be
// compared.
TEST(SignInByCode, WrongCodesSentAllAtOnceCannotOutrunTheTryLimit) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("burst");
    ASSERT_EQ(call(service, "POST", "auth/send-code", jsonObject({{"email", email}})).status, 200);
    const std::string code = service.lastCodeFor(email);
    ASSERT_EQ(code.size(), 6u);

    // Only a guess compared with the code is answered "wrong code"; the rest
    // find it used up. More than five such answers means more than five tries.
    std::vector<std::thread> guessers;
    // The counters are atomic because the guesser threads raise them at the same time.
    std::atomic<int> signedIn{0};
    std::atomic<int> compared{0};
    std::atomic<int> unanswered{0};
    for (int i = 0; i < 24; ++i) {
        guessers.emplace_back([&, i] {
            char guess[8];
            // The guesses are the code plus 1 to 24, modulo a million, so all differ and none is
            // the code itself. For code 999999 the first guess is 000000. The format keeps leading
            // zeros, and six digits with the terminator fit the eight bytes.
            std::snprintf(guess, sizeof guess, "%06d", (std::stoi(code) + 1 + i) % 1000000);
            Answer a = call(service, "POST", "auth/verify", verifyBody(email, guess));
            // A reply that is not a JSON object counts as unanswered too, so a dropped or garbled
            // answer cannot pass as a refused guess.
            if (a.status == 0 || !a.body.is_object()) ++unanswered;
            if (a.status == 200) ++signedIn;
            // rfind with position 0 matches only at the start of the message, so the words
            // elsewhere in a message do not count.
            if (a.body.is_object() && a.body.value("message", "").rfind("wrong code", 0) == 0) ++compared;
        });
    }
    // All threads must end before the counters are read, and before the locals they capture by
    // reference go out of scope.
    for (std::thread& t : guessers) t.join();
    EXPECT_EQ(unanswered.load(), 0) << "a burst of connections must all be served";
    EXPECT_EQ(signedIn.load(), 0);
    // Exactly five: more would mean the limit was outrun, and fewer that a guess used up a try
    // without being compared.
    EXPECT_EQ(compared.load(), 5);
    EXPECT_EQ(call(service, "POST", "auth/verify", verifyBody(email, code)).status, 401)
        << "the code must be used up after five wrong tries, however they arrive";
}

TEST(SignInByCode, AnExpiredCodeIsRefusedAndANewerCodeReplacesAnOlderOne) {
    // Codes live for one second here, so a sleep of 1200 ms is enough to outlast one.
    SyncService service({"--code-ttl-seconds", "1"});
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("late");
    ASSERT_EQ(call(service, "POST", "auth/send-code", jsonObject({{"email", email}})).status, 200);
    const std::string stale = service.lastCodeFor(email);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    Answer late = call(service, "POST", "auth/verify", verifyBody(email, stale));
    EXPECT_EQ(late.status, 401) << late.raw;
    // The message has to say that the code expired; a bare 401 would look the same as a wrong
    // code.
    EXPECT_NE(late.body["message"].get<std::string>().find("expired"), std::string::npos) << late.raw;

    ASSERT_EQ(call(service, "POST", "auth/send-code", jsonObject({{"email", email}})).status, 200);
    const std::string first = service.lastCodeFor(email);
    ASSERT_EQ(call(service, "POST", "auth/send-code", jsonObject({{"email", email}})).status, 200);
    const std::string second = service.lastCodeFor(email);
    // Two codes can come out equal. Then the older text is also the valid code, and a refusal
    // cannot be expected.
    if (first != second) {
        EXPECT_EQ(call(service, "POST", "auth/verify", verifyBody(email, first)).status, 401);
    }
    // This code also lives for one second, so it is used straight away, with no wait in between.
    EXPECT_EQ(call(service, "POST", "auth/verify", verifyBody(email, second)).status, 200);
}

TEST(Passwords, SetLoginChangeAndResetByCode) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("pw");
    Answer login = signInByCode(service, email);
    ASSERT_EQ(login.status, 200) << login.raw;
    const std::string token = login.body["token"];

    // These helpers keep the steps below short. The status helper takes its token as an argument,
    // while the setter always uses the token of the first sign-in, so every password change runs
    // in that one session.
    auto status = [&](const std::string& t) { return call(service, "GET", "auth/password-status", "", t); };
    auto login_with = [&](const std::string& password) {
        return call(service, "POST", "auth/password-login", jsonObject({{"email", email}, {"password", password}}));
    };
    auto set = [&](const std::vector<std::pair<std::string, std::string>>& members) {
        return call(service, "POST", "auth/password-set", jsonObject(members), token);
    };

    EXPECT_EQ(status(token).body["hasPassword"], false);
    EXPECT_EQ(login_with("whatever-1").status, 401) << "no password set yet";

    // Refusals that leave everything as it was.
    EXPECT_EQ(set({{"newPassword", "first-secret"}, {"confirmPassword", "first-secreT"}}).status, 400);
    // Here both entries match, so the refusal must be about the password itself and not about the
    // confirmation. The pair before it differs only in the case of the last letter.
    EXPECT_EQ(set({{"newPassword", "short"}, {"confirmPassword", "short"}}).status, 400);
    EXPECT_EQ(status(token).body["hasPassword"], false);

    Answer first = set({{"newPassword", "first-secret"}, {"confirmPassword", "first-secret"}});
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_EQ(status(token).body["hasPassword"], true);

    Answer byPassword = login_with("first-secret");
    ASSERT_EQ(byPassword.status, 200) << byPassword.raw;
    // Both ways of signing in must lead to the same account rather than create a second one.
    EXPECT_EQ(byPassword.body["user"]["id"], login.body["user"]["id"]);
    EXPECT_TRUE(byPassword.body["token"].is_string());
    // Differs from the real password only in the case of its last letter, so the comparison has to
    // be case-sensitive.
    Answer wrong = login_with("first-secreT");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_FALSE(wrong.body.contains("token"));

    // Changing it needs the current one.
    EXPECT_EQ(set({{"newPassword", "second-secret"}, {"confirmPassword", "second-secret"}}).status, 400);
    // A wrong current password gets 403, while leaving it out, as in the request before, gets 400.
    // A client can tell the two apart.
    EXPECT_EQ(
        set({{"currentPassword", "nope-nope"}, {"newPassword", "second-secret"}, {"confirmPassword", "second-secret"}})
            .status,
        403);
    ASSERT_EQ(set({{"currentPassword", "first-secret"},
                   {"newPassword", "second-secret"},
                   {"confirmPassword", "second-secret"}})
                  .status,
              200);
    // The old password must stop working as soon as the new one is set.
    EXPECT_EQ(login_with("first-secret").status, 401);
    EXPECT_EQ(login_with("second-secret").status, 200);

    // A forgotten password: a code resets it and signs every session out.
    ASSERT_EQ(call(service, "POST", "auth/send-code", jsonObject({{"email", email}})).status, 200);
    const std::string code = service.lastCodeFor(email);
    // The confirmation has to be checked before the code is spent, because the next request sends
    // the same code and must succeed.
    Answer mismatch = call(
        service, "POST", "auth/password-reset",
        jsonObject(
            {{"email", email}, {"code", code}, {"newPassword", "third-secret"}, {"confirmPassword", "third-secreT"}}));
    EXPECT_EQ(mismatch.status, 400) << "a mismatch must not use the code up";
    Answer reset = call(
        service, "POST", "auth/password-reset",
        jsonObject(
            {{"email", email}, {"code", code}, {"newPassword", "third-secret"}, {"confirmPassword", "third-secret"}}));
    ASSERT_EQ(reset.status, 200) << reset.raw;
    EXPECT_FALSE(reset.body.contains("token")) << "a reset does not sign in";
    // This token was still accepted for the password change above, so its refusal now comes from
    // the reset.
    EXPECT_EQ(call(service, "GET", "auth/me", "", token).status, 401);
    EXPECT_EQ(login_with("second-secret").status, 401);
    EXPECT_EQ(login_with("third-secret").status, 200);
    // The passwords match and differ from the current one, which leaves the spent code as the
    // reason for the 401.
    EXPECT_EQ(call(service, "POST", "auth/password-reset",
                   jsonObject({{"email", email},
                               {"code", code},
                               {"newPassword", "fourth-secret"},
                               {"confirmPassword", "fourth-secret"}}))
                  .status,
              401)
        << "the code was used up by the reset";
}

TEST(Profile, RenameIsKeptAndBadNicknamesAreRefused) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    Answer login = signInByCode(service, freshEmail("rename"));
    ASSERT_EQ(login.status, 200);
    const std::string token = login.body["token"];

    // The outer spaces must go, while the one inside the name and the non-ASCII characters must
    // come back unchanged.
    Answer renamed = call(service, "PATCH", "auth/profile", jsonObject({{"nickname", "  夜行 DJ  "}}), token);
    ASSERT_EQ(renamed.status, 200) << renamed.raw;
    EXPECT_EQ(renamed.body["user"]["nickname"], "夜行 DJ");
    // Four kinds of bad nickname: empty, only spaces, with control characters inside, and 65
    // characters long. The second has to be refused because trimming leaves nothing of it.
    for (const std::string& bad :
         {std::string(""), std::string("   "), std::string("tab\tinside\x01"), std::string(65, 'n')}) {
        Answer refused = call(service, "PATCH", "auth/profile", jsonObject({{"nickname", bad}}), token);
        EXPECT_EQ(refused.status, 400) << bad;
    }
    // Read back through another endpoint after the refusals, to show that none of them replaced
    // the stored name.
    EXPECT_EQ(call(service, "GET", "auth/me", "", token).body["user"]["nickname"], "夜行 DJ");
}

TEST(Tokens, AnExpiredTokenIsRefusedAndTheLoginSaidWhen) {
    SyncService service({"--token-ttl-seconds", "1"});
    ASSERT_TRUE(service.started()) << service.startError();
    // Both the bounds on expiresAt and the later sleep are counted from this moment.
    const auto before = std::chrono::system_clock::now();
    Answer login = signInByCode(service, freshEmail("brief"));
    ASSERT_EQ(login.status, 200) << login.raw;
    const int64_t expiresAt = login.body["expiresAt"];
    const int64_t startMs = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    // With a lifetime of 1000 ms the expiry cannot lie earlier than start plus 1000. The upper
    // bound allows another 5000 ms for the sign-in itself on a slow machine.
    EXPECT_GE(expiresAt, startMs + 1000);
    EXPECT_LE(expiresAt, startMs + 1000 + 5000);
    const std::string token = login.body["token"];
    // Must run within the token's one second; it shows that the token worked before it expired.
    ASSERT_EQ(call(service, "GET", "library", "", token).status, 200);

    // Waits until 200 ms past the announced expiry rather than for a fixed time. If expiresAt is
    // 1300 ms after the start, the sleep ends 1500 ms after it, so the announced time is what gets
    // tested.
    std::this_thread::sleep_until(before + std::chrono::milliseconds(expiresAt - startMs + 200));
    Answer late = call(service, "GET", "library", "", token);
    EXPECT_EQ(late.status, 401) << late.raw;
    EXPECT_EQ(late.body["code"], 401);
}

TEST(Logout, RevokesOnlyTheTokenItWasSentWith) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("leave");
    // Two sign-ins to one account give two sessions, and only the first is logged out below.
    const std::string laptop = signInByCode(service, email).body["token"];
    const std::string desktop = signInByCode(service, email).body["token"];

    ASSERT_EQ(call(service, "POST", "auth/logout", "{}", laptop).status, 200);
    // Each path is asked with both tokens, so a 401 for the first comes from the logout and not
    // from a path that refuses everyone.
    for (const char* path : {"auth/me", "library", "settings"}) {
        Answer refused = call(service, "GET", path, "", laptop);
        EXPECT_EQ(refused.status, 401) << path;
        EXPECT_EQ(refused.body["code"], 401) << path;
        EXPECT_EQ(call(service, "GET", path, "", desktop).status, 200) << path;
    }
    // Logging out needs a valid token as well, so a second logout with the revoked one is refused.
    EXPECT_EQ(call(service, "POST", "auth/logout", "{}", laptop).status, 401);
}

// Limits per e-mail and per client address, and the window they count in.
struct LimitCase {
    // Used as the name of the generated test, so it has to be unique and without spaces.
    const char* name;
    // Service options that set the two limits; the window is added in the test body.
    std::vector<std::string> flags;
    bool distinctEmails;  // every request from another address, so only the per-client limit applies
    // Requests that must pass before the next one is refused; it has to equal the limit that the
    // flags set for the case.
    int allowed;
};

class RateLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(RateLimits, RefuseBeyondTheLimitThenLetInAfterTheWindow) {
    // A copy, because the parameter is const and the window option is appended to it.
    std::vector<std::string> flags = GetParam().flags;
    // Long enough for the allowed requests, password checks among them, to
    // fit in one window on a loaded machine with the counts in PostgreSQL.
    flags.insert(flags.end(), {"--rate-window-seconds", "4"});
    SyncService service(flags);
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string shared = freshEmail("limited");
    // Gives a new e-mail on each call or the same one every time, depending on which limit the
    // case is after.
    auto next = [&] { return GetParam().distinctEmails ? freshEmail("many") : shared; };

    // Code requests and password guesses count alike.
    for (int i = 0; i < GetParam().allowed; ++i) {
        // Even steps ask for a code and odd ones guess a password. With a limit of 3 that is code,
        // password, code, and the fourth request must be refused, which fails if the two kinds are
        // counted apart.
        const char* path = i % 2 ? "auth/password-login" : "auth/send-code";
        Answer a = call(service, "POST", path, jsonObject({{"email", next()}, {"password", "guess-guess"}}));
        // Only 429 is ruled out, since a password guess for an account without that password is
        // refused for its own reasons.
        EXPECT_NE(a.status, 429) << "request " << i + 1 << ": " << a.raw;
    }
    Answer refused = call(service, "POST", "auth/send-code", jsonObject({{"email", next()}}));
    EXPECT_EQ(refused.status, 429) << refused.raw;
    EXPECT_EQ(refused.body["code"], 429);
    EXPECT_FALSE(refused.body["message"].get<std::string>().empty());

    // A little longer than the 4-second window, so the requests counted above no longer weigh on
    // the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(4100));
    EXPECT_EQ(call(service, "POST", "auth/send-code", jsonObject({{"email", next()}})).status, 200);
}

// Each case sets the other limit to 100, far above the number of requests sent, so only the limit
// named by the case can be reached.
INSTANTIATE_TEST_SUITE_P(
    Limits, RateLimits,
    testing::Values(LimitCase{"PerEmail", {"--rate-per-email", "3", "--rate-per-address", "100"}, false, 3},
                    LimitCase{"PerAddress", {"--rate-per-email", "100", "--rate-per-address", "4"}, true, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RateLimits, OneAddressOverItsLimitLeavesOtherAddressesAlone) {
    SyncService service({"--rate-per-email", "2", "--rate-per-address", "100"});
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string noisy = freshEmail("noisy");
    // The limit is 2, so the third of these is already over it. Their answers are ignored; the
    // request after them is the one checked.
    for (int i = 0; i < 3; ++i) call(service, "POST", "auth/send-code", jsonObject({{"email", noisy}}));
    EXPECT_EQ(call(service, "POST", "auth/send-code", jsonObject({{"email", noisy}})).status, 429);
    // Comes from the same client but for another e-mail, and the per-client limit of 100 is far
    // off, so only a limit shared between e-mails could block it.
    EXPECT_EQ(signInByCode(service, freshEmail("quiet")).status, 200);
}

}  // namespace
}  // namespace sync_test
