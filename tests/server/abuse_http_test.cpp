// The service under abuse at the HTTP level, by clients without an account
// as much as with one: slow clients, bodies sent to the sign-in routes,
// oversized headers, a second service on the same port, floods of password
// logins and requests from other web pages. Each case is small, bounded in
// time and sent only to loopback; addresses 127.0.0.x and 127.0.1.x play
// other clients than the test's own, which is never one of them
// (freshLoopbackAddress).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "server/raw_connection.h"
#include "server/sync_service.h"

namespace sync_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Signs in under a fresh address and gives back the session token, or an empty string when the
// sign-in fails. A fatal gtest assertion cannot be used in a function that returns a value, so
// callers check for the empty string themselves before they go on.
std::string tokenOf(const SyncService& service) {
    Answer login = signInByCode(service, freshEmail("abuse"));
    return login.status == 200 ? login.body["token"].get<std::string>() : "";
}

// More dribbling clients than the service once had request threads.
constexpr int kDribblers = 12;

// The parameter is true for a service that speaks HTTPS and false for plain HTTP; it decides both
// how the service is started and which bytes the dribblers send.
class SlowHeaders : public testing::TestWithParam<bool> {};

// Each dribbler sends the start of a request and then one header byte every
// 300 ms, which would take minutes to end. Meanwhile a normal request is
// answered at once, and the service cuts every dribbler off once the header
// time (5 s by default) is spent, long before the dribbling would end.
TEST_P(SlowHeaders, DribblingClientsHoldNoOneUpAndAreCutOffAfterTheHeaderTime) {
    const bool tls = GetParam();
    SyncService service({}, tls);
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string token = tokenOf(service);
    ASSERT_FALSE(token.empty());

    std::vector<RawConnection> dribblers;
    // The TLS opening is built with an explicit length of 5 because its last byte is zero: taken
    // as a plain C string it would end one byte early and the record header would be incomplete.
    for (int i = 0; i < kDribblers; ++i) {
        dribblers.emplace_back("127.0.0.2", service.listeningPort());
        ASSERT_TRUE(dribblers.back().connected());
        // Plain: a request line and a header that never ends. TLS: a
        // handshake record announcing 512 bytes that never all come.
        ASSERT_TRUE(dribblers.back().send(tls ? std::string("\x16\x03\x01\x02\x00", 5)
                                              : "GET " + service.basePath() + "auth/me HTTP/1.1\r\nX-Slow: "));
    }

    // The request thread writes `normal` first and sets `answered` after it. The main thread looks
    // only at the flag while the loop runs and reads `normal` after the join, so the answer itself
    // needs no lock.
    std::atomic<bool> answered{false};
    Answer normal;
    // The half second gives the service time to take up all the dribblers before the normal
    // request arrives. Between here and the join there must be no ASSERT: returning early would
    // destroy a joinable thread, which ends the whole test program.
    std::thread request([&] {
        std::this_thread::sleep_for(500ms);
        normal = call(service, "GET", "auth/me", "", token);
        answered = true;
    });
    // Stays -1 until a round of the loop has seen the answer, so a request that was not answered
    // within the loop also fails the comparison with kDribblers below.
    int openWhenAnswered = -1;
    const auto giveUp = Clock::now() + 15s;
    int open = kDribblers;
    // Runs until every dribbler is gone and the normal request is answered, or 15 s have passed.
    // At one byte per 300 ms that is about 50 bytes each, far short of the 512 the TLS record
    // announces, so no dribbler can finish by itself.
    while (Clock::now() < giveUp && (open > 0 || !answered)) {
        open = 0;
        for (RawConnection& dribbler : dribblers)
            if (!dribbler.closedByService() && dribbler.send(tls ? std::string(1, '\0') : "a")) ++open;
        // Kept from the first round that sees the answer only, later rounds do not overwrite it.
        // The answer should come soon after the 500 ms delay, well before the 5 s header time, so
        // all 12 must still be open in that round.
        if (answered && openWhenAnswered < 0) openWhenAnswered = open;
        std::this_thread::sleep_for(300ms);
    }
    request.join();

    EXPECT_EQ(normal.status, 200) << normal.raw;
    EXPECT_EQ(openWhenAnswered, kDribblers) << "the normal request was answered only once dribblers had gone";
    for (RawConnection& dribbler : dribblers) {
        EXPECT_TRUE(dribbler.closedByService()) << "a dribbler was still connected after 15 s";
        // Only the plain dribblers can be told 408: a TLS client that never completed its
        // handshake has no channel on which an HTTP status could reach it.
        if (!tls) {
            EXPECT_EQ(dribbler.status(), 408) << dribbler.received();
        }
    }
}

// testing::Bool() runs the suite with false and then true; the lambda turns these into the
// readable test name endings Http and Https.
INSTANTIATE_TEST_SUITE_P(HttpAndHttps, SlowHeaders, testing::Bool(),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

TEST(SlowBody, ABodyTricklingInPastTheBodyTimeIsCutOffWith408) {
    SyncService service({"--body-timeout-seconds", "2"});
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string token = tokenOf(service);
    ASSERT_FALSE(token.empty());

    // Taken before the slow upload starts, so the last check can show that the stored library is
    // the same, byte for byte, after the cut.
    const std::string before = call(service, "GET", "library", "", token).raw;

    RawConnection trickle("127.0.0.2", service.listeningPort());
    // The empty line ends the headers at once, so the header time is met and only the body time
    // can cut this connection. The spaces sent afterwards are legal inside a JSON array, which
    // leaves slowness as the only thing wrong with the body.
    ASSERT_TRUE(trickle.send("POST " + service.basePath() +
                             "library HTTP/1.1\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Length: 100000\r\n\r\n{\"tracks\":["));
    // At 5 bytes a second the body would take over five hours.
    const auto giveUp = Clock::now() + 8s;
    while (Clock::now() < giveUp && trickle.send(" ")) std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(trickle.closedByService()) << "the trickling body was still being read after 8 s";
    EXPECT_EQ(trickle.status(), 408) << trickle.received();
    EXPECT_EQ(call(service, "GET", "library", "", token).raw, before) << "the partial body was stored";
}

// Seven connections against a cap of four must leave exactly three closed. None of them sends
// anything before the count, so the cap is shown to apply to connections as such and not to
// requests.
TEST(ConnectionsPerAddress, OneAddressGetsItsCapAndTheRestAreClosedAtOnce) {
    SyncService service({"--connections-per-address", "4"});
    ASSERT_TRUE(service.started()) << service.startError();
    std::vector<RawConnection> held;
    for (int i = 0; i < 7; ++i) held.emplace_back("127.0.0.3", service.listeningPort());
    // Well inside the 5 s an idle connection is kept, the ones over the cap are gone.
    std::this_thread::sleep_for(1500ms);
    int closed = 0;
    for (RawConnection& connection : held) closed += connection.closedByService() ? 1 : 0;
    EXPECT_EQ(closed, 3);
    // The ones kept are served, and so is everyone else.
    for (RawConnection& connection : held) {
        if (connection.closedByService()) continue;
        // "Connection: close" lets readAll end when the service hangs up rather than at its time
        // limit. The request carries no token, so 401 is the answer that shows it was really
        // served.
        connection.send("GET " + service.basePath() + "auth/me HTTP/1.1\r\nConnection: close\r\n\r\n");
        connection.readAll(10s);
        EXPECT_EQ(connection.status(), 401) << connection.received();
    }
    EXPECT_EQ(call(service, "POST", "auth/send-code", jsonObject({{"email", freshEmail("other")}})).status, 200);
}

// Behind a balancer every connection comes from the balancer, so the
// per-client caps count the client it forwards for: its clients do not
// share one set of slots, and each still meets its own cap.
TEST(BehindABalancer, EachForwardedClientHoldsItsOwnConnectionSlots) {
    // The same address is named as a trusted proxy and used as the source of every connection
    // below, which is what makes the service believe their X-Forwarded-For header.
    const std::string balancer = "127.0.0.7";
    SyncService service({"--trusted-proxies", balancer, "--connections-per-address", "2"});
    ASSERT_TRUE(service.started()) << service.startError();
    // A sign-in request whose small body never comes holds its slot while the service waits for it.
    auto waitingRequest = [&](const std::string& forwardedFor) {
        RawConnection connection(balancer, service.listeningPort());
        connection.send("POST " + service.basePath() +
                        "auth/send-code HTTP/1.1\r\nContent-Type: application/json\r\nX-Forwarded-For: " +
                        forwardedFor + "\r\nContent-Length: 100\r\n\r\n");
        return connection;
    };
    std::vector<RawConnection> first;
    for (int i = 0; i < 3; ++i) first.push_back(waitingRequest("203.0.113.1"));
    RawConnection second = waitingRequest("203.0.113.2");

    // One of the first client's three is over its cap of two: refused at once.
    int refused = -1;
    // Which of the three is refused depends on the order the service handles them in, so all are
    // polled for up to 5 s. If more than one were closed, the last index would be kept and the
    // loop further down would report the other.
    for (const auto giveUp = Clock::now() + 5s; refused < 0 && Clock::now() < giveUp;) {
        for (int i = 0; i < 3; ++i)
            if (first[i].closedByService()) refused = i;
        std::this_thread::sleep_for(100ms);
    }
    // This has to stop the test, not only record a failure: `refused` is used as an index next,
    // and -1 would read outside the vector.
    ASSERT_GE(refused, 0) << "the balancer's connections for one client were not capped";
    // The client is known only once the forwarded header has been read, so here the refusal is an
    // HTTP answer with a status.
    EXPECT_EQ(first[refused].status(), 429) << first[refused].received();
    for (int i = 0; i < 3; ++i) {
        if (i != refused) {
            EXPECT_FALSE(first[i].closedByService()) << "request " << i << ": " << first[i].received();
        }
    }
    EXPECT_FALSE(second.closedByService()) << "another forwarded client shared the first one's cap";
    // Three connections from the balancer are still held at this point, two for the first client
    // and one for the second. Counted against the balancer they would be over the cap of two; a
    // third client getting 401 shows that they are not.
    EXPECT_EQ(rawRequest(balancer, service.listeningPort(), "GET", service.basePath() + "auth/me", "",
                         "X-Forwarded-For: 203.0.113.3\r\n")
                  .status,
              401);
}

TEST(BehindABalancer, EachForwardedClientHasAPasswordCheckOfItsOwn) {
    const std::string balancer = "127.0.0.8";
    SyncService service({"--trusted-proxies", balancer});
    ASSERT_TRUE(service.started()) << service.startError();
    // Four clients at once: as many as the service checks in all.
    std::vector<int> statuses(4);
    std::vector<std::thread> clients;
    // Each thread writes only its own element and the vector is never resized, so no lock is
    // needed. The index is captured by value because the loop goes on changing it while the
    // threads run.
    for (size_t i = 0; i < statuses.size(); ++i)
        clients.emplace_back([&, i] {
            statuses[i] =
                rawRequest(
                    balancer, service.listeningPort(), "POST", service.basePath() + "auth/password-login",
                    jsonObject({{"email", freshEmail("behind")}, {"password", "some password"}}),
                    "Content-Type: application/json\r\nX-Forwarded-For: 198.51.100." + std::to_string(i + 1) + "\r\n")
                    .status;
        });
    for (std::thread& t : clients) t.join();
    for (size_t i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i], 401) << "client " << i + 1 << " was refused as if it were the balancer";
}

// One request with `lines` filler headers and the status it must get. The name becomes part of the
// test's name, so it may hold only letters and digits.
struct HeaderCase {
    const char* name;
    int lines;
    // The length of the value alone; the header name, the separator and the line end come on top
    // of it.
    size_t lineBytes;
    int status;
};

class HeaderLimits : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderLimits, TooManyOrTooLargeHeadersAre431) {
    // Shared by all cases that run in one process, so a case also meets a service that has already
    // dealt with the oversized requests of the cases before it.
    static SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    const HeaderCase& c = GetParam();
    std::string headers;
    for (int i = 0; i < c.lines; ++i)
        headers += "X-Filler-" + std::to_string(i) + ": " + std::string(c.lineBytes, 'v') + "\r\n";
    // No token is sent, so 401 means the headers were accepted and only the sign-in was missing,
    // while 431 means the request was turned away for the headers themselves.
    RawAnswer answer =
        rawRequest("127.0.0.2", service.listeningPort(), "GET", service.basePath() + "auth/me", "", headers, 10s);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // The service keeps answering.
    EXPECT_EQ(call(service, "GET", "auth/me").status, 401);
}

// The cases separate the two limits. 150 short lines come to only about 5 KB and are still
// refused, so their number counts; 40 lines are fewer than the 90 that pass, but at 2048 bytes
// each they make 80 KiB, so their total size counts too.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderLimits,
                         testing::Values(HeaderCase{"NinetyShortLines", 90, 20, 401},
                                         HeaderCase{"HundredFiftyShortLines", 150, 20, 431},
                                         HeaderCase{"FortyLinesOfTwoKiB", 40, 2048, 431},
                                         HeaderCase{"ThousandLinesOfEightKiB", 1000, 8000, 431}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnonymousBodies, ASignInBodyOverFourKiBIsRefusedWith413AndOneUnderIsServed) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    auto bodyOf = [](size_t bytes) {
        std::string body = jsonObject({{"email", freshEmail("big")}, {"padding", ""}});
        // Inserts the filler before the last two characters, the closing quote and brace, so it
        // lands inside the empty "padding" string and the body is valid JSON of exactly `bytes`
        // bytes. `bytes` must not be smaller than the unpadded body, or the unsigned subtraction
        // wraps to a huge length.
        body.insert(body.size() - 2, std::string(bytes - body.size(), 'p'));
        return body;
    };
    Answer over = call(service, "POST", "auth/send-code", bodyOf(5 * 1024));
    EXPECT_EQ(over.status, 413) << over.raw;
    EXPECT_NE(over.body.value("message", "").find("4 KiB"), std::string::npos) << over.raw;

    // Sent in chunks, with no length announced.
    const std::string chunked = bodyOf(5 * 1024);
    // With a content provider and no length, httplib sends the body chunked. The service then has
    // no Content-Length to judge by and must notice the excess while it reads.
    auto client = service.client();
    httplib::Result answer = client->Post((service.basePath() + "auth/send-code").c_str(), httplib::Headers{},
                                          [&](size_t, httplib::DataSink& sink) {
                                              sink.write(chunked.data(), chunked.size());
                                              // Marks the end of the body; without it httplib
                                              // would ask the provider for more and send the same
                                              // text again.
                                              sink.done();
                                              return true;
                                          },
                                          "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);

    // The same shape of body at 3072 bytes is accepted, so the refusals above were for the size
    // and not for the extra "padding" field.
    EXPECT_EQ(call(service, "POST", "auth/send-code", bodyOf(3 * 1024)).status, 200);
}

TEST(AnonymousBodies, AClientOverItsRateLimitIsRefusedBeforeItsBodyIsRead) {
    SyncService service({"--rate-per-address", "2"});
    ASSERT_TRUE(service.started()) << service.startError();
    // These two use up the limit of two for this client address. Each names a fresh e-mail
    // address, so no count kept per e-mail address comes into it.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(rawRequest("127.0.0.4", service.listeningPort(), "POST", service.basePath() + "auth/send-code",
                             jsonObject({{"email", freshEmail("limited")}}), "Content-Type: application/json\r\n")
                      .status,
                  200);
    // 8 MiB announced, none of it sent: the refusal comes without it.
    RawConnection heavy("127.0.0.4", service.listeningPort());
    heavy.send("POST " + service.basePath() +
               "auth/send-code HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 8388608\r\n\r\n");
    heavy.readAll(4s);
    // A body over 4 KiB on this route would otherwise earn 413, so 429 also shows that the
    // client's count is looked at before the announced length. The 4 s limit makes the test fail
    // if the service waits for the body instead.
    EXPECT_EQ(heavy.status(), 429) << heavy.received();
}

TEST(SignedBodies, ABodyOfMillionsOfTinyValuesIsRefusedBeforeItIsParsed) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string token = tokenOf(service);
    ASSERT_FALSE(token.empty());
    // The first element is written without a comma so that every later one can be added as ",{}"
    // and the result stays valid JSON; a syntax error would also bring a refusal, but for another
    // reason. At 3 bytes per element, 4 MiB holds about 1.4 million empty objects.
    std::string tiny = "{\"tracks\":[{}";
    while (tiny.size() < 4 * 1024 * 1024) tiny += ",{}";
    tiny += "]}";
    Answer refused = call(service, "POST", "library", tiny, token);
    EXPECT_EQ(refused.status, 400) << refused.raw.substr(0, 200);
    // The status alone could stand for any bad request, so the message is checked too: it must
    // give memory as the reason.
    EXPECT_NE(refused.body.value("message", "").find("memory"), std::string::npos) << refused.raw.substr(0, 200);

    // A real library, written without any spacing, is well inside the bound.
    const std::string compact = nlohmann::json::parse(libraryBody(3000)).dump();
    Answer kept = call(service, "POST", "library", compact, token);
    EXPECT_EQ(kept.status, 200) << kept.raw;
}

TEST(ThePort, ASecondServiceOnATakenPortExitsSayingSoAndTheFirstKeepsServing) {
    SyncService first;
    ASSERT_TRUE(first.started()) << first.startError();
    kelvo_test::TempFolder dir("quorvel_sync_second");
    // The second service gets a database and a log file of its own, so the port is the only thing
    // the two share and the only reason left for it to exit.
    ExitResult second = runToExit({"--port", std::to_string(first.listeningPort()), "--sqlite-path", dir.path() + "/db",
                                   "--log-file", dir.path() + "/log"});
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_EQ(second.out.find("listening"), std::string::npos) << second.out;
    EXPECT_NE(second.err.find("port is taken"), std::string::npos) << second.err;
    // The second process has already ended here; the ten requests show that its failed start did
    // not disturb the first one's port.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(call(first, "POST", "auth/send-code", jsonObject({{"email", freshEmail("one")}})).status, 200);
}

TEST(PasswordFloods, OneClientsLoginsRunOneAtATimeAndOthersStillSignIn) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("owner");
    Answer login = signInByCode(service, email);
    ASSERT_EQ(login.status, 200);
    const std::string password = "the owner's password";
    // The account was made by signing in with a code, so it needs a password before the login
    // below can succeed.
    ASSERT_EQ(call(service, "POST", "auth/password-set",
                   jsonObject({{"newPassword", password}, {"confirmPassword", password}}), login.body["token"])
                  .status,
              200);

    std::vector<int> statuses(8);
    std::vector<std::thread> flood;
    for (size_t i = 0; i < statuses.size(); ++i)
        flood.emplace_back([&, i] {
            statuses[i] =
                rawRequest("127.0.0.5", service.listeningPort(), "POST", service.basePath() + "auth/password-login",
                           jsonObject({{"email", freshEmail("guess")}, {"password", "guess " + std::to_string(i)}}),
                           "Content-Type: application/json\r\n")
                    .status;
        });
    // Sent before the flood is joined, so it competes with the eight logins still under way. It
    // comes from the test's own address and must not wait in their queue or be refused with them.
    Answer owner = call(service, "POST", "auth/password-login", jsonObject({{"email", email}, {"password", password}}));
    for (std::thread& t : flood) t.join();

    EXPECT_EQ(owner.status, 200) << owner.raw;
    int refused = 0;
    for (int status : statuses) {
        EXPECT_TRUE(status == 401 || status == 429) << status;
        refused += status == 429 ? 1 : 0;
    }
    EXPECT_GE(refused, 1) << "all eight logins from one address were checked at once";
}

TEST(PasswordFloods, LoginsFromManyClientsAtOnceBeyondAFewAreToldTheServiceIsBusy) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    std::vector<int> statuses(12);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < statuses.size(); ++i)
        clients.emplace_back([&, i] {
            statuses[i] = rawRequest("127.0.1." + std::to_string(i + 1), service.listeningPort(), "POST",
                                     service.basePath() + "auth/password-login",
                                     jsonObject({{"email", freshEmail("many")}, {"password", "some password"}}),
                                     "Content-Type: application/json\r\n")
                              .status;
        });
    for (std::thread& t : clients) t.join();
    int busy = 0;
    for (int status : statuses) {
        EXPECT_TRUE(status == 401 || status == 503) << status;
        busy += status == 503 ? 1 : 0;
    }
    EXPECT_GE(busy, 1) << "twelve password checks were let in at once";
    // Four checks may run at once, so at least 4 of the 12 must get through and at most 12 - 4 = 8
    // can be told the service is busy.
    EXPECT_LE(busy, 8) << "fewer than four checks were let in";
}

struct CrossSiteCase {
    const char* name;
    const char* method;
    const char* path;
    // Complete header lines, each ending in CRLF, or an empty string: the test appends its
    // Authorization line directly behind them.
    const char* headers;
    int status;
};

// One service and one signed-in token serve all the cases; they are made before the first case and
// deleted after the last. Failures to start are not reported during the set-up, so each case
// checks both before using them.
class CrossSite : public testing::TestWithParam<CrossSiteCase> {
protected:
    static void SetUpTestSuite() {
        // Two origins separated by a comma and a space. The allowed case below uses the second, so
        // it also covers splitting the list and dropping the space.
        service = new SyncService({"--allowed-origins", "https://app.example.org, https://other.example.org"});
        token = new std::string(tokenOf(*service));
    }
    static void TearDownTestSuite() {
        delete service;
        delete token;
    }
    static SyncService* service;
    static std::string* token;
};
SyncService* CrossSite::service = nullptr;
std::string* CrossSite::token = nullptr;

TEST_P(CrossSite, PostsMustBeJsonAndForeignWebPagesAreRefused) {
    ASSERT_TRUE(service->started()) << service->startError();
    ASSERT_FALSE(token->empty());
    const CrossSiteCase& c = GetParam();
    const std::string path = c.path;
    // Each path gets a body its route accepts, and every request carries a valid token, so a 403
    // or 415 can come only from the headers under test.
    const std::string body = path == "auth/send-code" ? jsonObject({{"email", freshEmail("site")}})
                             : path == "auth/profile" ? jsonObject({{"nickname", "n"}})
                                                      : std::string(R"({"settings":{"preBeats":8}})");
    RawAnswer answer = rawRequest("127.0.0.6", service->listeningPort(), c.method, service->basePath() + path,
                                  std::string(c.method) == "GET" ? "" : body,
                                  std::string(c.headers) + "Authorization: Bearer " + *token + "\r\n", 10s);
    EXPECT_EQ(answer.status, c.status) << answer.body;
}

// Where the origin is foreign and the content type is wrong as well, 403 is expected: the origin
// decides first. Requests without an Origin header are served, the literal origin "null" counts as
// foreign, and the JSON type is matched without regard to case or a charset parameter.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrossSite,
    testing::Values(
        CrossSiteCase{"JsonIsServed", "POST", "auth/send-code", "Content-Type: application/json\r\n", 200},
        CrossSiteCase{"JsonWithCharsetIsServed", "POST", "settings",
                      "Content-Type: Application/JSON; charset=utf-8\r\n", 200},
        CrossSiteCase{"PlainTextIs415", "POST", "auth/send-code", "Content-Type: text/plain\r\n", 415},
        CrossSiteCase{"FormIs415", "POST", "settings", "Content-Type: application/x-www-form-urlencoded\r\n", 415},
        CrossSiteCase{"NoContentTypeIs415", "POST", "auth/send-code", "", 415},
        CrossSiteCase{"PatchAsTextIs415", "PATCH", "auth/profile", "Content-Type: text/plain\r\n", 415},
        CrossSiteCase{"ForeignOriginIs403", "POST", "auth/send-code",
                      "Content-Type: application/json\r\nOrigin: https://evil.example\r\n", 403},
        CrossSiteCase{"ForeignOriginReadingIs403", "GET", "settings", "Origin: https://evil.example\r\n", 403},
        CrossSiteCase{"ForeignOriginWithTextIs403", "POST", "auth/send-code",
                      "Content-Type: text/plain\r\nOrigin: https://evil.example\r\n", 403},
        CrossSiteCase{"NullOriginIs403", "POST", "auth/send-code", "Content-Type: application/json\r\nOrigin: null\r\n",
                      403},
        CrossSiteCase{"AllowedOriginIsServed", "POST", "auth/send-code",
                      "Content-Type: application/json\r\nOrigin: https://other.example.org\r\n", 200}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sync_test
