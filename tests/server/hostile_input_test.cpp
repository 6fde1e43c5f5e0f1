// Input meant to break the service: malformed and mistyped JSON, bodies too
// large or too deep, text shaped like SQL. Each gets a clear 4xx in JSON,
// nothing already stored is lost, and the service keeps answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "server/sync_service.h"

namespace sync_test {
namespace {

// One request and the refusal it must get. The status is expected twice, as the HTTP status and as
// "code" in the JSON answer. The body is a std::string because some rows build theirs at run time.
struct Hostile {
    const char* method;
    const char* path;
    std::string body;
    int status;
    const char* messageHas;  // a word the message must contain
};

// The brackets are balanced, so the text is valid JSON and depth is what the service must object
// to. A depth of 2 gives {"tracks":[[[]]]}: the arrays asked for sit inside the object and its
// tracks array, two levels more than the argument.
std::string nested(int depth) { return "{\"tracks\":[" + std::string(depth, '[') + std::string(depth, ']') + "]}"; }

// SetUp stores a known library and settings and keeps the raw answers to fetching them. Tests send
// their bad input and then call expectNothingLost to compare fresh answers with those copies.
class HostileInput : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.started()) << service.startError();
        Answer login = signInByCode(service, freshEmail("target"));
        ASSERT_EQ(login.status, 200) << login.raw;
        token = login.body["token"];
        ASSERT_EQ(call(service, "POST", "library", libraryBody(5), token).status, 200);
        ASSERT_EQ(call(service, "POST", "settings", R"({"settings":{"preBeats":7}})", token).status, 200);
        // The copy is taken from a fetch and not from the pushed text, because the answer also
        // carries updatedAt. Even a push of identical content would get a new stamp and so change
        // these bytes.
        library = call(service, "GET", "library", "", token).raw;
        settings = call(service, "GET", "settings", "", token).raw;
    }

    // What was stored before is still there, byte for byte.
    void expectNothingLost() {
        EXPECT_TRUE(service.running());
        const std::string nowLibrary = call(service, "GET", "library", "", token).raw;
        // Comparing inside EXPECT_TRUE keeps GoogleTest from printing two whole libraries on
        // failure, which may be megabytes long. The first 200 bytes and the size are shown
        // instead.
        EXPECT_TRUE(nowLibrary == library) << "the library changed; it now begins " << nowLibrary.substr(0, 200) << " ("
                                           << nowLibrary.size() << " bytes)";
        EXPECT_EQ(call(service, "GET", "settings", "", token).raw, settings);
    }

    SyncService service;
    std::string token;
    std::string library;
    std::string settings;
};

TEST_F(HostileInput, MalformedOrMistypedBodiesGetA400WithAMessageAndStoreNothing) {
    // Each row's word ties the refusal to its reason, so a 400 given for some other fault still
    // fails. The \xff\xfe row is not valid UTF-8 and therefore counts as broken JSON. The two
    // nested rows would also be wrong as tracks, yet must be refused for depth; 100000 levels
    // could exhaust the stack of a parser that recurses per level.
    const Hostile cases[] = {
        {"POST", "library", "", 400, "JSON"},
        {"POST", "library", "{\"tracks\":[", 400, "JSON"},
        {"POST", "library", "[]", 400, "object"},
        {"POST", "library", "\"tracks\"", 400, "object"},
        {"POST", "library", "{}", 400, "tracks"},
        {"POST", "library", R"({"tracks":{}})", 400, "tracks"},
        {"POST", "library", R"({"tracks":[1]})", 400, "tracks[0]"},
        {"POST", "library", R"({"tracks":[{"fileName":"a.mp3","bpm":"120"}]})", 400, "bpm"},
        {"POST", "library", R"({"tracks":[{"fileName":"a.mp3","mixIn":1.5}]})", 400, "mixIn"},
        {"POST", "library", R"({"tracks":[{"fileName":"a.mp3","title":["x"]}]})", 400, "title"},
        {"POST", "library", R"({"tracks":[{"title":"nameless"}]})", 400, "fileName"},
        {"POST", "library", R"({"tracks":[{"fileName":"a.mp3","calibration":{"manual":"yes"}}]})", 400, "manual"},
        {"POST", "library", R"({"tracks":[{"fileName":"a.mp3","calibration":[]}]})", 400, "calibration"},
        {"POST", "library", R"({"tracks":[],"playlists":{}})", 400, "playlists"},
        {"POST", "library", "{\"tracks\":[{\"fileName\":\"\xff\xfe.mp3\"}]}", 400, "JSON"},
        {"POST", "library", nested(40), 400, "deeper"},
        {"POST", "library", nested(100000), 400, "deeper"},
        {"POST", "settings", "{}", 400, "settings"},
        {"POST", "settings", R"({"settings":"fast"})", 400, "settings"},
        {"POST", "settings", R"({"settings":{"preBeats":8.5}})", 400, "preBeats"},
        {"POST", "settings", R"({"settings":{"autoDJ":"true"}})", 400, "autoDJ"},
        {"POST", "settings", R"({"settings":{"transitionType":3}})", 400, "transitionType"},
        {"POST", "settings", "{\"settings\":{\"preBeats\":8}", 400, "JSON"},
        {"PATCH", "auth/profile", R"({"nickname":42})", 400, "nickname"},
        {"PATCH", "auth/profile", "nickname=x", 400, "JSON"},
        {"POST", "auth/send-code", R"({"email":5})", 400, "email"},
        {"POST", "auth/send-code", R"({"email":"no-at-sign"})", 400, "@"},
        {"POST", "auth/send-code", R"({"email":"a@b.org\r\nBcc: all@example.org"})", 400, "characters"},
        {"POST", "auth/send-code", R"({"mail":"a@b.org"})", 400, "email"},
        {"POST", "auth/verify", R"({"email":"a@b.org","code":123456})", 400, "code"},
        {"POST", "auth/password-login", R"({"email":"a@b.org","password":null})", 400, "password"},
        {"POST", "auth/nonsense", "{}", 404, "endpoint"},
    };
    for (const Hostile& c : cases) {
        // The valid token goes with every row, so an endpoint that needs a sign-in gets as far as
        // judging the body instead of answering 401.
        Answer a = call(service, c.method, c.path, c.body, token);
        // The body is cut to 80 characters for the failure text; nested(100000) alone is 200013
        // bytes long.
        const std::string shown = std::string(c.method) + " " + c.path + " " + c.body.substr(0, 80);
        EXPECT_EQ(a.status, c.status) << shown << " -> " << a.raw;
        ASSERT_TRUE(a.body.is_object()) << shown << " -> " << a.raw;
        EXPECT_EQ(a.body["code"], c.status) << shown;
        const std::string message = a.body.value("message", "");
        EXPECT_NE(message.find(c.messageHas), std::string::npos) << shown << " -> " << message;
    }
    // One check after the loop covers all the rows, since a push accepted by mistake would have
    // changed the stored answer or its stamp.
    expectNothingLost();
}

TEST_F(HostileInput, ABodyOverEightMebibytesIsRefusedWith413AndOneJustUnderIsKept) {
    const size_t limit = 8 * 1024 * 1024;
    std::string under = libraryBody(100, 8 * 1024);
    // This is the average size of a track, with the enclosing text shared out among the hundred.
    // It lets the test work out track counts that land close to the limit on either side.
    const size_t trackBytes = under.size() / 100;
    // With 8200 bytes a track, (8388608 - 4096) / 8200 gives 1022 tracks, about 8380400 bytes and
    // just under the limit. The larger body gets 8388608 / 8200 + 2 = 1025 tracks, about 8405000
    // bytes and just over it.
    under = libraryBody(static_cast<int>((limit - 4096) / trackBytes), 8 * 1024);
    ASSERT_LT(under.size(), limit);
    // The estimate must land within two tracks of the limit, or the test would no longer show that
    // a body just under it is accepted.
    ASSERT_GT(under.size(), limit - 2 * trackBytes);
    std::string over = libraryBody(static_cast<int>(limit / trackBytes) + 2, 8 * 1024);
    ASSERT_GT(over.size(), limit);

    Answer refused = call(service, "POST", "library", over, token);
    EXPECT_EQ(refused.status, 413);
    ASSERT_TRUE(refused.body.is_object()) << refused.raw.substr(0, 200);
    EXPECT_EQ(refused.body["code"], 413);
    EXPECT_NE(refused.body.value("message", "").find("8 MiB"), std::string::npos);
    expectNothingLost();

    // Sent in chunks with no length announced, the same body meets the same limit.
    auto client = service.client();
    const std::string target = service.url().substr(service.url().find('/', 8)) + "library";
    // The counter lives outside the lambda and is captured by reference, because httplib calls the
    // provider again and again and each call continues where the last one ended.
    size_t sent = 0;
    httplib::Result chunked = client->Post(
        target.c_str(), httplib::Headers{{"Authorization", "Bearer " + token}},
        [&](size_t, httplib::DataSink& sink) {
            // The last piece may be shorter than 64 KiB. A body of 8405000 bytes takes 129 calls,
            // and the last one calls done(), without which the client would keep asking for more.
            // Returning false would cancel the request.
            const size_t n = std::min<size_t>(64 * 1024, over.size() - sent);
            sink.write(over.data() + sent, n);
            sent += n;
            if (sent == over.size()) sink.done();
            return true;
        },
        "application/json");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 413);
    expectNothingLost();

    // The accepted push has to come last: it replaces the library that expectNothingLost compares
    // against.
    Answer kept = call(service, "POST", "library", under, token);
    ASSERT_EQ(kept.status, 200) << kept.raw;
    Answer fetched = call(service, "GET", "library", "", token);
    // The tracks alone are compared, because the fetched answer also carries members that the
    // service adds.
    EXPECT_EQ(nlohmann::json::parse(fetched.raw)["tracks"], nlohmann::json::parse(under)["tracks"]);
}

TEST_F(HostileInput, TextShapedLikeSqlIsStoredAsTextAndChangesNoQuery) {
    const std::string sqlish = "Robert'); DROP TABLE users; --";
    Answer renamed = call(service, "PATCH", "auth/profile", jsonObject({{"nickname", sqlish}}), token);
    ASSERT_EQ(renamed.status, 200) << renamed.raw;
    // The nickname is read back through a separate request, so it must have been stored and not
    // merely echoed in the answer to the PATCH.
    EXPECT_EQ(call(service, "GET", "auth/me", "", token).body["user"]["nickname"], sqlish);

    nlohmann::ordered_json body = nlohmann::ordered_json::parse(libraryBody(1));
    body["tracks"][0]["title"] = "x' OR '1'='1";
    body["tracks"][0]["artist"] = "\"; DELETE FROM documents; --";
    ASSERT_EQ(call(service, "POST", "library", body.dump(), token).status, 200);
    Answer fetched = call(service, "GET", "library", "", token);
    EXPECT_EQ(fetched.body["tracks"][0]["title"], "x' OR '1'='1");
    EXPECT_EQ(fetched.body["tracks"][0]["artist"], "\"; DELETE FROM documents; --");

    // An address with quotes is a valid address, kept as it is.
    const std::string quoted = "o'hara'or'1'='1-" + freshEmail("q");
    Answer quotedLogin = signInByCode(service, quoted);
    ASSERT_EQ(quotedLogin.status, 200) << quotedLogin.raw;
    EXPECT_EQ(quotedLogin.body["user"]["email"], quoted);
    // The quoted address must lead to a user of its own. If its quotes had altered the lookup, the
    // sign-in could have matched the user already there.
    EXPECT_NE(quotedLogin.body["user"]["id"], renamed.body["user"]["id"]);

    // Every table is still there and still answers for everyone.
    EXPECT_EQ(signInByCode(service, freshEmail("after")).status, 200);
    // The settings are the document to compare here, since this test has itself replaced the
    // library.
    EXPECT_EQ(call(service, "GET", "settings", "", token).raw, settings);
}

TEST_F(HostileInput, TheLogHoldsNoTokenPasswordOrHash) {
    const std::string password = "correct horse battery";
    ASSERT_EQ(call(service, "POST", "auth/password-set",
                   jsonObject({{"newPassword", password}, {"confirmPassword", password}}), token)
                  .status,
              200);
    const std::string email = freshEmail("quiet");
    Answer login = signInByCode(service, email);
    ASSERT_EQ(login.status, 200);
    // The answer is ignored on purpose. This request is here to put a failed password through the
    // service before its log is read.
    call(service, "POST", "auth/password-login", jsonObject({{"email", email}, {"password", "wrong password"}}));
    call(service, "POST", "auth/logout", "{}", login.body["token"]);

    // The log is read after all the requests, so whatever they caused to be written is there to be
    // searched.
    const std::string log = service.logText();
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find(login.body["token"].get<std::string>()), std::string::npos);
    EXPECT_EQ(log.find(password), std::string::npos);
    EXPECT_EQ(log.find("wrong password"), std::string::npos);
    // Encoded Argon2 hashes begin with this text, whichever variant made them.
    EXPECT_EQ(log.find("$argon2"), std::string::npos);
    // This catches hexadecimal secrets the test does not know by value: a run of 23 hex digits
    // passes, 24 fail. The log also shows e-mail addresses, so those from freshEmail must not
    // contain such a run either.
    EXPECT_FALSE(std::regex_search(log, std::regex("[0-9a-fA-F]{24,}"))) << "a hash or token in the log:\n" << log;
    // The e-mailed code is the one secret that belongs there when no mail server is set up.
    EXPECT_NE(log.find("sign-in code for " + email), std::string::npos);
}

}  // namespace
}  // namespace sync_test
