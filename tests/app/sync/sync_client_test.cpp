// The sync client against the project's own service running on loopback,
// and against scripted answers the real service never gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/support/view_test_support.h"
#include "app/sync/scripted_service.h"
#include "app/sync/sync_result_waiter.h"
#include "server/sync_service.h"
#include "sync/SyncClient.h"

namespace qt = quorvel::test;
using quorvel::SyncClient;
using quorvel::SyncResult;
using Done = SyncClient::Callback;

namespace {

// One account goes through its whole life here, and each step relies on the state the one before
// it left in the client and in the service.
TEST(SyncClientOnTheService, SignsInByCodeAndPasswordAndKeepsTheTokenOnlyFromSuccessfulLogins) {
    sync_test::SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    SyncClient client(service.url());
    const std::string email = sync_test::freshEmail("client");

    SyncResult sent = qt::awaitResult([&](Done d) { client.sendCode(email, d); });
    ASSERT_TRUE(sent.ok) << sent.message;
    const std::string code = service.lastCodeFor(email);
    ASSERT_FALSE(code.empty());

    // Picks a code that is sure to differ from the real one: "000000" normally, but "111111" when
    // the service happened to send "000000".
    const std::string wrongCode = code == "000000" ? "111111" : "000000";
    SyncResult wrong = qt::awaitResult([&](Done d) { client.verifyCode(email, wrongCode, "DJ 小明", d); });
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(client.token.empty()) << "a refused code signs nobody in";

    SyncResult login = qt::awaitResult([&](Done d) { client.verifyCode(email, code, "DJ 小明", d); });
    ASSERT_TRUE(login.ok) << login.message;
    EXPECT_FALSE(login.token.empty());
    // The client adopts the token by itself; the later calls that need a signed-in user rely on
    // this and never pass one.
    EXPECT_EQ(client.token, login.token);
    EXPECT_GT(login.expiresAt, 0);
    EXPECT_EQ(login.email, email);
    EXPECT_EQ(login.nickname, "DJ 小明");
    EXPECT_FALSE(login.userId.empty());

    SyncResult status = qt::awaitResult([&](Done d) { client.passwordStatus(d); });
    ASSERT_TRUE(status.ok) << status.message;
    EXPECT_FALSE(status.hasPassword);
    // The account was made by code and has no password yet, so the current password is passed
    // empty.
    SyncResult set = qt::awaitResult([&](Done d) { client.setPassword("", "correct horse 1", "correct horse 1", d); });
    ASSERT_TRUE(set.ok) << set.message;
    EXPECT_TRUE(qt::awaitResult([&](Done d) { client.passwordStatus(d); }).hasPassword);

    // Kept for comparison, because the successful password login further down puts a new value in
    // client.token.
    const std::string firstToken = client.token;
    SyncResult refused = qt::awaitResult([&](Done d) { client.passwordLogin(email, "wrong password", d); });
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.message.empty());
    EXPECT_EQ(client.token, firstToken) << "a failed login keeps the token";
    SyncResult byPassword = qt::awaitResult([&](Done d) { client.passwordLogin(email, "correct horse 1", d); });
    ASSERT_TRUE(byPassword.ok) << byPassword.message;
    EXPECT_EQ(client.token, byPassword.token);

    ASSERT_TRUE(qt::awaitResult([&](Done d) { client.renameNickname("夜班 DJ", d); }).ok);
    SyncResult me = qt::awaitResult([&](Done d) { client.getMe(d); });
    ASSERT_TRUE(me.ok) << me.message;
    EXPECT_EQ(me.nickname, "夜班 DJ");

    // The reset needs a code of its own, so another one is sent before lastCodeFor() is asked for
    // it.
    ASSERT_TRUE(qt::awaitResult([&](Done d) { client.sendCode(email, d); }).ok);
    // Read again here because the password login has set the token since firstToken was taken.
    const std::string tokenBeforeReset = client.token;
    SyncResult reset = qt::awaitResult([&](Done d) {
        client.passwordReset(email, service.lastCodeFor(email), "another secret 2", "another secret 2", d);
    });
    ASSERT_TRUE(reset.ok) << reset.message;
    EXPECT_EQ(client.token, tokenBeforeReset) << "a reset signs nobody in";
    // Logging in with the new password proves the reset took effect, and the token it brings is
    // the one logged out next.
    EXPECT_TRUE(qt::awaitResult([&](Done d) { client.passwordLogin(email, "another secret 2", d); }).ok);

    // Logout empties client.token, so the value is copied first and then put back by hand. The
    // getMe after that shows that the service itself refuses the old token, not merely that the
    // client forgot it.
    const std::string revoked = client.token;
    EXPECT_TRUE(qt::awaitResult([&](Done d) { client.logout(d); }).ok);
    EXPECT_TRUE(client.token.empty());
    client.token = revoked;
    SyncResult after = qt::awaitResult([&](Done d) { client.getMe(d); });
    EXPECT_FALSE(after.ok);
    EXPECT_TRUE(after.unauthorised()) << after.httpStatus << " " << after.message;
}

// The round trip is checked twice, for the library and for the settings. In both, the time stamp
// returned by the push must be the one a later fetch reports, so a client can compare the two
// directly.
TEST(SyncClientOnTheService, LibraryAndSettingsGoUpAndComeBackWithTheServiceTimeStamps) {
    sync_test::SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    // Signs in without the client and hands it the token, so a fault in the client's own login
    // calls cannot fail this test.
    sync_test::Answer login = sync_test::signInByCode(service, sync_test::freshEmail("docs"));
    ASSERT_EQ(login.status, 200) << login.raw;
    SyncClient client(service.url());
    client.token = login.body["token"];

    const juce::String library = R"({"tracks":[{"id":"a.mp3","fileName":"a.mp3","title":"A"}],"playlists":[]})";
    SyncResult pushed = qt::awaitResult([&](Done d) { client.pushLibrary(library, d); });
    ASSERT_TRUE(pushed.ok) << pushed.message;
    EXPECT_GT(pushed.updatedAt, 0);
    SyncResult fetched = qt::awaitResult([&](Done d) { client.fetchLibrary(d); });
    ASSERT_TRUE(fetched.ok) << fetched.message;
    EXPECT_EQ(fetched.updatedAt, pushed.updatedAt);
    // The body is parsed rather than compared as text, since only the content has to survive the
    // round trip, not the spacing or the order of keys.
    const auto body = nlohmann::json::parse(fetched.rawBody.toStdString());
    EXPECT_EQ(body["tracks"][0]["title"], "A");

    SyncResult settingsPushed =
        qt::awaitResult([&](Done d) { client.pushSettings(R"({"transitionType":"echo","preBeats":8})", d); });
    ASSERT_TRUE(settingsPushed.ok) << settingsPushed.message;
    SyncResult settings = qt::awaitResult([&](Done d) { client.fetchSettings(d); });
    ASSERT_TRUE(settings.ok) << settings.message;
    // Settings come back inside a "settings" object, while the library's "tracks" sit at the top
    // level of their reply.
    EXPECT_EQ(nlohmann::json::parse(settings.rawBody.toStdString())["settings"]["preBeats"], 8);
    EXPECT_EQ(settings.updatedAt, settingsPushed.updatedAt);
}

TEST(SyncClientOnTheService, ABaseUrlWithOrWithoutItsSlashReachesTheSameEndpoint) {
    sync_test::SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    std::string withoutSlash = service.url();
    // Takes off the final slash, so the loop runs once with "…/api/" and once with "…/api" in the
    // same service's address.
    withoutSlash.pop_back();
    for (const std::string& base : {service.url(), withoutSlash}) {
        SyncClient client(base);
        SyncResult sent = qt::awaitResult([&](Done d) { client.sendCode(sync_test::freshEmail("slash"), d); });
        EXPECT_TRUE(sent.ok) << base << ": " << sent.message;
    }
}

// The status, body and content type are what the service is told to send; ok, message and code are
// what the client must make of them. The status and the body also serve as the expected httpStatus
// and rawBody.
struct ScriptedCase {
    const char* what;
    int status;
    const char* body;
    const char* contentType;
    bool ok;
    const char* message;
    int code;
};

// A code in the body decides over the HTTP status: 200 carrying code 400 is a failure with code
// 400, while code 0 is a success whose empty message becomes "OK". Without a code the HTTP status
// stands in, so a 201 with "{}" fails as "HTTP 201". A body that is empty, not JSON or not an
// object gives code 0, and the real status is then found only in httpStatus.
TEST(SyncClientAnswers, EachAnswerGivesTheResultTheRulesSay) {
    const ScriptedCase cases[] = {
        {"code 0, empty message", 200, R"({"code":0,"message":""})", "application/json", true, "OK", 0},
        {"201 without a code", 201, "{}", "application/json", false, "HTTP 201", 201},
        {"200 carrying code 400", 200, R"({"code":400,"message":"邮箱格式不对"})", "application/json", false,
         "邮箱格式不对", 400},
        {"500, empty body", 500, "", "text/plain", false, "empty response", 0},
        {"500, plain text", 500, "Internal Server Error", "text/plain", false, "bad JSON response", 0},
        {"a JSON array", 200, "[1,2]", "application/json", false, "bad JSON response", 0},
        {"401 with a message", 401, R"({"code":401,"message":"token expired"})", "application/json", false,
         "token expired", 401},
    };
    qt::ScriptedService service;
    ASSERT_TRUE(service.started());
    SyncClient client(service.url());
    for (const ScriptedCase& c : cases) {
        // The script must be changed before the call, since the service reads it when it answers.
        // One client serves all the cases, so nothing from one result may leak into the next.
        service.answer(c.status, c.body, c.contentType);
        SyncResult r = qt::awaitResult([&](Done d) { client.getMe(d); });
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.httpStatus, c.status) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        // The raw body is kept even when it could not be parsed. It is decoded as UTF-8 because
        // one case holds Chinese text.
        EXPECT_EQ(r.rawBody, juce::String::fromUTF8(c.body)) << c.what;
    }
}

TEST(SyncClientAnswers, AFailedLoginLeavesTheTokenAndNumbersAreReadAsIntegers) {
    qt::ScriptedService service;
    ASSERT_TRUE(service.started());
    SyncClient client(service.url());
    client.token = "kept";
    // The refusal carries a token on purpose. The result still reports it, but the client must go
    // on using "kept", or a failed login would replace a working session.
    service.answer(403, R"({"code":403,"message":"no","token":"stolen"})");
    SyncResult refused = qt::awaitResult([&](Done d) { client.passwordLogin("a@b.c", "x", d); });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.token, "stolen");
    EXPECT_EQ(client.token, "kept");

    // The numbers come in awkward forms: 1.7e12 must become the integer 1700000000000, 12.9 is cut
    // to 12 and not rounded to 13, and the numeric id 7 becomes the text "7".
    service.answer(200, R"({"code":200,"token":"fresh","expiresAt":1.7e12,"updatedAt":12.9,"hasPassword":true,
                         "user":{"id":7,"email":"a@b.c","nickname":"N","avatarUrl":"u"}})");
    SyncResult login = qt::awaitResult([&](Done d) { client.verifyCode("a@b.c", "123456", "", d); });
    ASSERT_TRUE(login.ok) << login.message;
    EXPECT_EQ(login.expiresAt, 1700000000000LL);
    EXPECT_EQ(login.updatedAt, 12);
    EXPECT_TRUE(login.hasPassword);
    EXPECT_EQ(login.userId, "7");
    EXPECT_EQ(login.avatarUrl, "u");
    EXPECT_EQ(client.token, "fresh");

    // An empty 500 counts as a failed answer, as in the table above, yet the token "fresh" must
    // still be gone after logout.
    service.answer(500, "");
    qt::awaitResult([&](Done d) { client.logout(d); });
    EXPECT_TRUE(client.token.empty()) << "logout signs out even when the service fails";
}

// The operation is stored as a function, so the loop can run each one on a client of its own. The
// bearer flag says whether the token must be sent; every client in the loop has one, so false
// means it was held back.
struct WireCase {
    const char* what;
    std::function<void(SyncClient&, Done)> call;
    const char* method;
    const char* path;
    const char* body;
    bool bearer;
};

// Bodies are compared as exact text, so the order of keys and the escaping count too. Optional
// values that are empty are left out altogether: no "nickname" in the first verify, no
// "currentPassword" in the first set. The library goes out just as given, while settings are
// wrapped, {"autoDJ":true} becoming {"settings":{"autoDJ":true}}. Calls that sign in, send a code
// or reset a password carry no token.
TEST(SyncClientRequests, EachOperationSendsItsMethodPathBodyAndHeaders) {
    const WireCase cases[] = {
        {"send code", [](SyncClient& c, Done d) { c.sendCode("a@b.c", d); }, "POST", "/api/auth/send-code",
         R"({"email":"a@b.c"})", false},
        {"verify without nickname", [](SyncClient& c, Done d) { c.verifyCode("a@b.c", "123456", "", d); }, "POST",
         "/api/auth/verify", R"({"email":"a@b.c","code":"123456"})", false},
        {"verify with nickname, escaped as JSON does",
         [](SyncClient& c, Done d) { c.verifyCode("a@b.c", "1", "小明", d); }, "POST", "/api/auth/verify",
         R"({"email":"a@b.c","code":"1","nickname":"\u5c0f\u660e"})", false},
        {"password login, quotes escaped", [](SyncClient& c, Done d) { c.passwordLogin("a@b.c", " p\"w\\ ", d); },
         "POST", "/api/auth/password-login", R"({"email":"a@b.c","password":" p\"w\\ "})", false},
        {"reset", [](SyncClient& c, Done d) { c.passwordReset("a@b.c", "1", "n", "m", d); }, "POST",
         "/api/auth/password-reset", R"({"email":"a@b.c","code":"1","newPassword":"n","confirmPassword":"m"})", false},
        {"set without current", [](SyncClient& c, Done d) { c.setPassword("", "n", "m", d); }, "POST",
         "/api/auth/password-set", R"({"newPassword":"n","confirmPassword":"m"})", true},
        {"set with current", [](SyncClient& c, Done d) { c.setPassword("o", "n", "m", d); }, "POST",
         "/api/auth/password-set", R"({"currentPassword":"o","newPassword":"n","confirmPassword":"m"})", true},
        {"password status", [](SyncClient& c, Done d) { c.passwordStatus(d); }, "GET", "/api/auth/password-status", "",
         true},
        {"me", [](SyncClient& c, Done d) { c.getMe(d); }, "GET", "/api/auth/me", "", true},
        {"rename", [](SyncClient& c, Done d) { c.renameNickname("N", d); }, "PATCH", "/api/auth/profile",
         R"({"nickname":"N"})", true},
        {"fetch library", [](SyncClient& c, Done d) { c.fetchLibrary(d); }, "GET", "/api/library", "", true},
        {"push library", [](SyncClient& c, Done d) { c.pushLibrary("{\"tracks\":[]}", d); }, "POST", "/api/library",
         "{\"tracks\":[]}", true},
        {"fetch settings", [](SyncClient& c, Done d) { c.fetchSettings(d); }, "GET", "/api/settings", "", true},
        {"push settings", [](SyncClient& c, Done d) { c.pushSettings("{\"autoDJ\":true}", d); }, "POST",
         "/api/settings", "{\"settings\":{\"autoDJ\":true}}", true},
        {"logout", [](SyncClient& c, Done d) { c.logout(d); }, "POST", "/api/auth/logout", "{}", true},
    };
    qt::ScriptedService service;
    ASSERT_TRUE(service.started());
    service.answer(200, R"({"code":200})");
    size_t count = 0;
    for (const WireCase& c : cases) {
        // A new client with a known token for each case, so that what an earlier operation did to
        // its token cannot change the header seen here.
        SyncClient client(service.url());
        client.token = "tok";
        qt::awaitResult([&](Done d) { c.call(client, d); });
        const std::vector<qt::SeenRequest> seen = service.seen();
        // The service is shared and its list only grows, so after the n-th case it must hold
        // exactly n requests. A repeated or additional request would be caught here, and back() is
        // sure to be this case's own.
        ASSERT_EQ(seen.size(), ++count) << c.what;
        const qt::SeenRequest& q = seen.back();
        EXPECT_EQ(q.method, c.method) << c.what;
        EXPECT_EQ(q.path, c.path) << c.what;
        EXPECT_EQ(q.body, c.body) << c.what;
        // Expected on the GET requests too, although their bodies are empty.
        EXPECT_EQ(q.contentType, "application/json") << c.what;
        EXPECT_EQ(q.authorization, c.bearer ? "Bearer tok" : "") << c.what;
    }

    // fetchLibrary sent "Bearer tok" in the loop, so the missing header here comes from the empty
    // token and not from the operation.
    SyncClient signedOut(service.url());
    qt::awaitResult([&](Done d) { signedOut.fetchLibrary(d); });
    EXPECT_EQ(service.seen().back().authorization, "") << "no token, no header";
}

TEST(SyncClientFailures, NoServiceAndAnUntrustedCertificateAreNetworkUnreachableAndTheTokenStaysHere) {
    int freePort = 0;
    {
        // Started only to learn a port that was free a moment ago. When the block ends the service
        // is destroyed, so nothing is listening there for the client below.
        qt::ScriptedService gone;
        ASSERT_TRUE(gone.started());
        // Cuts off the scheme and host, leaving for example "41234/api/"; stoi stops at the slash
        // and returns 41234.
        freePort = std::stoi(gone.url().substr(std::string("http://127.0.0.1:").size()));
    }
    SyncClient nobody("http://127.0.0.1:" + juce::String(freePort) + "/api/");
    SyncResult down = qt::awaitResult([&](Done d) { nobody.fetchLibrary(d); });
    EXPECT_FALSE(down.ok);
    EXPECT_EQ(down.httpStatus, 0);
    EXPECT_EQ(down.message, "network unreachable (offline?)");

    qt::ScriptedService selfSigned(true);
    ASSERT_TRUE(selfSigned.started());
    // This reply would count as a success if it came through, so the failure below can only come
    // from the connection itself.
    selfSigned.answer(200, R"({"code":200,"tracks":[]})");
    SyncClient client(selfSigned.url());
    client.token = "secret-token";
    SyncResult refused = qt::awaitResult([&](Done d) { client.fetchLibrary(d); });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "network unreachable (offline?)");
    // The certificate is refused during the TLS handshake, before any HTTP request is written, so
    // the handler never ran and recorded nothing.
    EXPECT_TRUE(selfSigned.seen().empty()) << "no request, so no token, reached the service";
}

TEST(SyncClientFailures, PlainHttpGoesNowhereButToThisMachine) {
    // The first two are plain HTTP to another host, by address and by name. The third names this
    // machine but uses another scheme, so a loopback host alone is not enough to be let through.
    for (const char* base : {"http://192.0.2.1/api/", "http://sync.example.org/api/", "ftp://127.0.0.1/api/"}) {
        SyncClient client(base);
        client.token = "secret-token";
        SyncResult r = qt::awaitResult([&](Done d) { client.fetchLibrary(d); });
        EXPECT_FALSE(r.ok) << base;
        EXPECT_EQ(r.httpStatus, 0) << base;
        // This differs from the "network unreachable" text, which shows that the address was
        // turned down by rule and not because a connection failed.
        EXPECT_EQ(r.message, "insecure service address (use https:// for a service on another machine)") << base;
    }
}

TEST(SyncClientLifetime, TheWindowKeepsRunningWhileARequestWaitsAndLateResultsAreDropped) {
    qt::ScriptedService service;
    ASSERT_TRUE(service.started());
    service.hold(true);
    // Declared outside the client's block because the callback refers to it, and a late result
    // would still write to it after the client is gone.
    bool delivered = false;
    {
        SyncClient client(service.url());
        client.getMe([&delivered](SyncResult) { delivered = true; });
        bool tickRan = false;
        juce::MessageManager::callAsync([&tickRan] { tickRan = true; });
        // Both conditions matter: the tick shows that the message loop ran during the request, and
        // the recorded request shows that it has reached the service. The client is therefore
        // destroyed with a call truly under way, not one that never started.
        EXPECT_TRUE(qt::runMessagesUntil([&] { return tickRan && !service.seen().empty(); }));
        EXPECT_FALSE(delivered) << "the answer is still held";
    }
    // Released only after the client is destroyed, so the answer can arrive no earlier than that.
    service.hold(false);
    // Running the messages gives a late result its chance to be delivered. The wait is expected to
    // run out, so its return value is ignored and the flag is checked instead.
    qt::runMessagesUntil([&] { return delivered; }, 1500);
    EXPECT_FALSE(delivered) << "the client was gone before its result";
}

}  // namespace
