// The cloud library and settings: what a push stores, what a fetch gives
// back, the service's time stamps, and that one user never reaches another's.
#include <gtest/gtest.h>

#include <chrono>

#include "server/sync_service.h"

namespace sync_test {
namespace {

using Ordered = nlohmann::ordered_json;

// The result is wall-clock milliseconds since the Unix epoch, so it can be compared with the
// updatedAt stamps in the service's answers. A steady clock has no shared starting point and would
// not do.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// GoogleTest builds a new fixture object for each TEST_F, so a test here starts with its own
// service object and a newly signed-in user. No test can rely on what another one pushed.
class Documents : public testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests use the token
    // without checking it again.
    void SetUp() override {
        ASSERT_TRUE(service.started()) << service.startError();
        Answer login = signInByCode(service, freshEmail("docs"));
        ASSERT_EQ(login.status, 200) << login.raw;
        // The status is checked first because a refused sign-in would have no token string to
        // convert, and the conversion would throw.
        token = login.body["token"];
    }
    Answer get(const char* path) { return call(service, "GET", path, "", token); }
    Answer post(const char* path, const std::string& body) { return call(service, "POST", path, body, token); }

    SyncService service;
    std::string token;
};

// Zero stands for "never pushed". The settings test relies on the other half of this rule, that a
// real push gives a stamp above zero.
TEST_F(Documents, BeforeAnyPushTheFetchesAreEmptyWithTimeStampZero) {
    Answer library = get("library");
    ASSERT_EQ(library.status, 200) << library.raw;
    EXPECT_EQ(library.body["code"], 200);
    EXPECT_EQ(library.body["updatedAt"], 0);
    EXPECT_EQ(library.body["tracks"], nlohmann::json::array());

    Answer settings = get("settings");
    ASSERT_EQ(settings.status, 200) << settings.raw;
    EXPECT_EQ(settings.body["updatedAt"], 0);
    EXPECT_EQ(settings.body["settings"], nlohmann::json::object()) << "an empty object makes the client push its own";
}

TEST_F(Documents, ALibraryOfAThousandTracksComesBackAsPushedWithTheServiceTimeStamp) {
    const std::string body = libraryBody(1000);
    // The two clock readings bracket the request, so the stamp has to be made while the push is
    // handled. With before = 5000 and after = 5040, a stamp from 5000 to 6040 passes: there is a
    // second of slack at the top and none at the bottom.
    const int64_t before = nowMs();
    Answer pushed = post("library", body);
    const int64_t after = nowMs();
    ASSERT_EQ(pushed.status, 200) << pushed.raw;
    EXPECT_EQ(pushed.body["code"], 200);
    // The JSON library would quietly cut a fractional number down to int64_t, so the type is
    // checked before the conversion.
    ASSERT_TRUE(pushed.body["updatedAt"].is_number_integer());
    const int64_t stamp = pushed.body["updatedAt"];
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after + 1000);

    Answer fetched = get("library");
    ASSERT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body["updatedAt"], stamp);
    // Member order too: the stored body is the application's own.
    Ordered sent = Ordered::parse(body);
    // The raw text is parsed again as ordered_json, which keeps members in the order they arrive
    // and counts that order when comparing. Plain nlohmann::json sorts its keys and would hide a
    // reordering.
    Ordered got = Ordered::parse(fetched.raw);
    EXPECT_EQ(got["tracks"], sent["tracks"]);
    EXPECT_EQ(got["playlists"], sent["playlists"]);
    EXPECT_TRUE(got["tracks"][9]["bpm"].is_null()) << "an unmeasured track keeps its null tempo";

    // Every push gets a newer stamp, even within one millisecond.
    int64_t last = stamp;
    // Since last moves on with each round, a push is compared with the one just before it and not
    // with the first. Stamps 1000, 1001, 1002, 1003 pass; a repeated 1001 fails.
    for (int i = 0; i < 3; ++i) {
        Answer again = post("library", libraryBody(2));
        ASSERT_EQ(again.status, 200);
        EXPECT_GT(again.body["updatedAt"].get<int64_t>(), last);
        last = again.body["updatedAt"];
    }
    // A push replaces the whole library and does not merge into it: of the thousand tracks stored
    // first, none remain beside the last two.
    EXPECT_EQ(get("library").body["tracks"].size(), 2u);
}

// The pushed values 99, 500 and "forged" all differ from what a proper answer holds, so a stored
// member leaking over the service's own would show in the checks below.
TEST_F(Documents, MembersNamedLikeTheAnswersOwnDoNotShadowThem) {
    Ordered body = Ordered::parse(libraryBody(1));
    body["updatedAt"] = 99;
    body["code"] = 500;
    body["message"] = "forged";
    Answer pushed = post("library", body.dump());
    ASSERT_EQ(pushed.status, 200) << pushed.raw;
    Answer fetched = get("library");
    // A discarded value means the answer was not valid JSON. Looking up a member in it would
    // throw, so the test stops here with the raw text.
    ASSERT_FALSE(fetched.body.is_discarded()) << fetched.raw;
    EXPECT_EQ(fetched.body["updatedAt"], pushed.body["updatedAt"]);
    EXPECT_EQ(fetched.body["code"], 200);
    EXPECT_EQ(fetched.body["message"], "OK");
}

TEST_F(Documents, SettingsComeBackInsideSettingsWithTheirTimeStamp) {
    // The members are deliberately out of alphabetical order here, with transitionType before
    // autoDJ, so the ordered comparison below also notices if they come back sorted.
    const std::string settings =
        R"({"transitionType":"lowend","autoDJ":true,"pitchLock":false,"preBeats":8,"postBeats":4})";
    Answer pushed = post("settings", "{\"settings\":" + settings + "}");
    ASSERT_EQ(pushed.status, 200) << pushed.raw;
    Answer fetched = get("settings");
    ASSERT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body["updatedAt"], pushed.body["updatedAt"]);
    EXPECT_EQ(Ordered::parse(fetched.raw)["settings"], Ordered::parse(settings));
    EXPECT_GT(fetched.body["updatedAt"].get<int64_t>(), 0);
}

// The steps are interleaved to test both directions: Bob reads before he has pushed, then Ann
// reads after he has. Their data differ (3 tracks against 1, preBeats 12 against 2), so a mix-up
// cannot pass unnoticed.
TEST(UserIsolation, NoTokenReachesAnotherUsersLibraryOrSettings) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string ann = signInByCode(service, freshEmail("ann")).body["token"];
    const std::string bob = signInByCode(service, freshEmail("bob")).body["token"];
    ASSERT_FALSE(ann.empty());
    ASSERT_FALSE(bob.empty());

    ASSERT_EQ(call(service, "POST", "library", libraryBody(3), ann).status, 200);
    ASSERT_EQ(call(service, "POST", "settings", R"({"settings":{"preBeats":12}})", ann).status, 200);

    EXPECT_EQ(call(service, "GET", "library", "", bob).body["tracks"].size(), 0u);
    EXPECT_EQ(call(service, "GET", "settings", "", bob).body["settings"], nlohmann::json::object());

    ASSERT_EQ(call(service, "POST", "library", libraryBody(1), bob).status, 200);
    ASSERT_EQ(call(service, "POST", "settings", R"({"settings":{"preBeats":2}})", bob).status, 200);
    EXPECT_EQ(call(service, "GET", "library", "", ann).body["tracks"].size(), 3u);
    EXPECT_EQ(call(service, "GET", "settings", "", ann).body["settings"]["preBeats"], 12);
    EXPECT_EQ(call(service, "GET", "library", "", bob).body["tracks"].size(), 1u);

    // Bob signing out does not touch Ann's sign-in.
    ASSERT_EQ(call(service, "POST", "auth/logout", "{}", bob).status, 200);
    EXPECT_EQ(call(service, "GET", "library", "", ann).status, 200);
}

TEST(Persistence, SignInsAndDocumentsSurviveARestart) {
    // The folder is declared before both services, so it is destroyed after them and the database
    // file stays available across the restart.
    kelvo_test::TempFolder dir("quorvel_sync_restart");
    const std::vector<std::string> sameDatabase = {"--sqlite-path", dir.path() + "/kept.db"};
    std::string token;
    int64_t stamp = 0;
    {
        SyncService first(sameDatabase);
        ASSERT_TRUE(first.started()) << first.startError();
        token = signInByCode(first, freshEmail("kept")).body["token"];
        Answer pushed = call(first, "POST", "library", libraryBody(4), token);
        ASSERT_EQ(pushed.status, 200);
        stamp = pushed.body["updatedAt"];
        // The first service must have stopped, and reported 0, before the second one opens the
        // same database.
        ASSERT_EQ(first.stop(), 0);
    }
    SyncService second(sameDatabase);
    ASSERT_TRUE(second.started()) << second.startError();
    // The token from before the restart is used without signing in again, so a 200 shows that the
    // sign-in itself was kept.
    Answer fetched = call(second, "GET", "library", "", token);
    ASSERT_EQ(fetched.status, 200) << fetched.raw;
    EXPECT_EQ(fetched.body["updatedAt"], stamp);
    EXPECT_EQ(fetched.body["tracks"].size(), 4u);
    // A push after the restart is still newer than the one before it.
    EXPECT_GT(call(second, "POST", "library", libraryBody(1), token).body["updatedAt"].get<int64_t>(), stamp);
}

// Every endpoint behind a token, with every way of not having a valid one.
TEST(Tokens, EveryProtectedEndpointRefusesAMissingOrUnknownTokenWith401) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    struct Endpoint {
        const char* method;
        const char* path;
        const char* body;
    };
    // The bodies have the shape their endpoints expect, so that a refusal comes from the token and
    // not from a fault in the body.
    const Endpoint endpoints[] = {
        {"GET", "library", ""},
        {"POST", "library", R"({"tracks":[],"playlists":[]})"},
        {"GET", "settings", ""},
        {"POST", "settings", R"({"settings":{}})"},
        {"GET", "auth/me", ""},
        {"GET", "auth/password-status", ""},
        {"POST", "auth/password-set", R"({"newPassword":"long-enough","confirmPassword":"long-enough"})"},
        {"PATCH", "auth/profile", R"({"nickname":"x"})"},
        {"POST", "auth/logout", "{}"},
    };
    auto client = service.client();
    const std::string prefix = service.url().substr(service.url().find('/', 8));
    // A null entry sends no Authorization header at all. The others send an empty token, an
    // unknown one, a different scheme and text shaped like SQL.
    const char* headers[] = {nullptr, "Bearer ", "Bearer 00", "Basic YTpi", "Bearer ' OR '1'='1"};
    for (const Endpoint& e : endpoints) {
        for (const char* header : headers) {
            httplib::Headers h;
            if (header != nullptr) h.emplace("Authorization", header);
            const std::string target = prefix + e.path;
            // GET carries no body, and a method other than GET or PATCH goes out as POST. A new
            // row with another method needs its own branch here.
            httplib::Result r = std::string(e.method) == "GET" ? client->Get(target.c_str(), h)
                                : std::string(e.method) == "PATCH"
                                    ? client->Patch(target.c_str(), h, e.body, "application/json")
                                    : client->Post(target.c_str(), h, e.body, "application/json");
            // The result is false when no HTTP response arrived, and reading r->status would then
            // be invalid.
            ASSERT_TRUE(r) << e.path;
            EXPECT_EQ(r->status, 401) << e.method << " " << e.path << " with " << (header ? header : "no header");
            nlohmann::json body = nlohmann::json::parse(r->body, nullptr, false);
            EXPECT_EQ(body["code"], 401) << r->body;
            EXPECT_TRUE(body["message"].is_string()) << r->body;
        }
    }
}

}  // namespace
}  // namespace sync_test
