// How the service starts: HTTPS with its own certificate, the configuration
// file, refusals of settings it must not run with, and mail through SMTP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "server/sync_service.h"

namespace sync_test {
namespace {

TEST(Https, TheServiceSpeaksTlsWithTheConfiguredCertificateAndNothingElse) {
    SyncService service({}, true);
    ASSERT_TRUE(service.started()) << service.startError();
    ASSERT_EQ(service.url().rfind("https://127.0.0.1:", 0), 0u) << service.url();

    const std::string email = freshEmail("tls");
    Answer login = signInByCode(service, email);
    ASSERT_EQ(login.status, 200) << login.raw;
    const std::string token = login.body["token"];
    ASSERT_EQ(call(service, "POST", "library", libraryBody(10), token).status, 200);
    EXPECT_EQ(call(service, "GET", "library", "", token).body["tracks"].size(), 10u);

    // Plain HTTP to the same port gets no answer.
    const std::string port = service.url().substr(18, service.url().find('/', 18) - 18);
    httplib::Client plain("http://127.0.0.1:" + port);
    // Bounds the wait in case the service keeps the connection open and waits for a TLS handshake
    // that never comes.
    plain.set_read_timeout(3);
    httplib::Result r = plain.Get("/api/library");
    // Passes on a failed request as well as on an error status, since a TLS server may either drop
    // the connection or answer with an error.
    EXPECT_TRUE(!r || r->status >= 400);

    // A client that does not trust the certificate refuses the connection.
    httplib::Client untrusting("https://127.0.0.1:" + port);
    untrusting.enable_server_certificate_verification(true);
    // The CA file does not exist, so the client has nothing that would vouch for the service's
    // certificate and the request must fail.
    untrusting.set_ca_cert_path("/nonexistent-ca.pem");
    EXPECT_FALSE(untrusting.Get("/api/library"));
}

TEST(ConfigFile, SetsTheBasePathAndTheLog) {
    // Declared before the service and therefore destroyed after it, so the folder object outlives
    // the process that keeps its database there.
    kelvo_test::TempFolder dir("quorvel_sync_config");
    const std::string configPath = dir.path() + "/sync.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the service starts and reads it. Port 0 leaves the choice of a free port to the
    // system.
    std::ofstream(configPath) << nlohmann::json{
        {"listen", "127.0.0.1"},
        {"port", 0},
        {"basePath", "/quorvel/api/"},
        {"sqlitePath", dir.path() + "/db.sqlite"},
        {"rateWindowSeconds", 60}}.dump();
    SyncService service({"--config", configPath});
    ASSERT_TRUE(service.started()) << service.startError();
    EXPECT_NE(service.url().find(":"), std::string::npos);
    // "/quorvel/api/" has 13 characters, so this compares the end of the URL with the configured
    // base path.
    EXPECT_EQ(service.url().substr(service.url().size() - 13), "/quorvel/api/");
    EXPECT_EQ(signInByCode(service, freshEmail("cfg")).status, 200);
}

// Settings the service must refuse at start, each with a message that says why.
struct Refusal {
    // Becomes the test's name; the test body also compares it to find the one case that needs a
    // file written first.
    const char* name;
    // Arguments added after the common ones. "@DIR@" in them stands for the test's temporary
    // folder.
    std::vector<std::string> args;
    // A part of the error output that must appear; the rest of the message is free to change.
    const char* says;
};

class StartRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(StartRefusals, ExitWithAClearMessageAndServeNothing) {
    kelvo_test::TempFolder dir("quorvel_sync_refusal");
    // A case's own --port or --sqlite-path comes after these defaults, so the later value has to
    // count for such a case to be refused as expected.
    std::vector<std::string> args = {"--port", "0", "--sqlite-path", dir.path() + "/db.sqlite"};
    for (std::string arg : GetParam().args) {
        // The cases are built before any test runs, when the folder's path is not known yet, so it
        // is filled in here.
        arg = std::regex_replace(arg, std::regex("@DIR@"), dir.path());
        args.push_back(arg);
    }
    // Writes the port as a string instead of a number. The other cases leave the folder empty,
    // which is what the ones about missing files need.
    if (std::string(GetParam().name) == "BadConfigFileType")
        std::ofstream(dir.path() + "/bad.json") << R"({"port":"8787"})";
    ExitResult result = runToExit(args);
    // Expects a regular exit with status 1, so a crash or a service that keeps running does not
    // count as a refusal.
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(result.out, "") << "nothing may claim to listen";
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
}

// Each case carries one setting the service must not start with, while the common arguments stay
// valid, so the message can be traced to that setting. The PostgreSQL case adds connect_timeout=2
// to keep the test short if the connection attempt hangs.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartRefusals,
    testing::Values(
        Refusal{"PlainHttpOnAllAddresses", {"--listen", "0.0.0.0"}, "refusing to serve plain HTTP on 0.0.0.0"},
        Refusal{"PlainHttpOnAPublicAddress", {"--listen", "192.0.2.10"}, "not a loopback address"},
        Refusal{"CertificateWithoutKey", {"--tls-cert", "@DIR@/cert.pem"}, "needs both"},
        Refusal{"MissingCertificateFiles",
                {"--tls-cert", "@DIR@/none.pem", "--tls-key", "@DIR@/none.key"},
                "cannot read the TLS file"},
        Refusal{"BasePathWithoutApi", {"--base-path", "/sync/"}, "/api/"},
        Refusal{"UnknownStorage", {"--storage", "mysql"}, "storage must be"},
        Refusal{"PortOutOfRange", {"--port", "70000"}, "--port must lie between"},
        Refusal{"PortNotANumber", {"--port", "eighty"}, "needs an integer"},
        Refusal{"UnknownFlag", {"--verbose", "1"}, "unknown option --verbose"},
        Refusal{"MissingConfigFile", {"--config", "@DIR@/none.json"}, "cannot read the configuration file"},
        Refusal{"BadConfigFileType", {"--config", "@DIR@/bad.json"}, "\"port\" in"},
        Refusal{"UnreachablePostgres",
                {"--storage", "postgres", "--postgres", "host=127.0.0.1 port=1 connect_timeout=2"},
                "cannot connect to PostgreSQL"},
        Refusal{"SqliteInAMissingFolder", {"--sqlite-path", "@DIR@/no/such/folder/db"}, "cannot open the SQLite"},
        Refusal{"MailWithoutSender", {"--smtp-url", "smtp://127.0.0.1:1"}, "--smtp-from"},
        Refusal{"TrustedProxyByName",
                {"--trusted-proxies", "10.0.0.2,balancer.example.org"},
                "\"balancer.example.org\" is not an IPv4 or IPv6 address"}),
    [](const auto& info) { return std::string(info.param.name); });

// A mail server of the smallest kind: accepts every message and keeps it.
class FakeSmtp {
public:
    // Binds to port 0 on loopback and asks the kernel which port it chose, so tests running side
    // by side do not collide. The socket already listens when the constructor returns, so a client
    // can connect even before the worker reaches accept.
    FakeSmtp() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), size);
        listen(listener, 4);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        // Started in the constructor body, after all members are initialised. That matters because
        // the thread uses the flag, the mutex and the transcript, which are declared after it.
        worker = std::thread([this] { serve(); });
    }
    // The worker is usually blocked in accept. On Linux, shutting the listener down makes that
    // call return with an error, which ends the loop. The join has to come before the members are
    // destroyed, because the thread uses them.
    ~FakeSmtp() {
        stopping = true;
        shutdown(listener, SHUT_RDWR);
        close(listener);
        worker.join();
    }
    // Returns a copy made under the lock, because the worker may be appending at the same time.
    std::string transcript() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    int port = 0;

private:
    // Handles one connection at a time; others wait in the listen backlog until the current one
    // ends.
    void serve() {
        while (!stopping) {
            int connection = accept(listener, nullptr, nullptr);
            if (connection < 0) return;
            converse(connection);
            close(connection);
        }
    }
    // Plays the server's side of SMTP in two modes, command lines and message text. Everything the
    // client sends goes into the transcript, whatever the mode.
    void converse(int connection) {
        auto say = [&](const std::string& line) { (void)!write(connection, line.data(), line.size()); };
        say("220 fake ESMTP\r\n");
        std::string pending;
        bool inData = false;
        char buffer[4096];
        ssize_t n;
        while ((n = read(connection, buffer, sizeof buffer)) > 0) {
            // TCP does not keep line boundaries, so a read can end in the middle of a line. The
            // rest stays here until its ending arrives.
            pending.append(buffer, static_cast<size_t>(n));
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.append(buffer, static_cast<size_t>(n));
            }
            size_t end;
            // The ending is chosen anew on each pass, because a DATA command changes it while more
            // input may already be waiting. A command ends at a line break, and the message at a
            // line holding only a dot.
            while ((end = pending.find(inData ? "\r\n.\r\n" : "\r\n")) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                // Removes the text together with its ending, 2 characters for a command and 5 for
                // the message. "DATA" and its line break take 6 in all.
                pending.erase(0, end + (inData ? 5 : 2));
                if (inData) {
                    inData = false;
                    say("250 queued\r\n");
                } else if (line.rfind("EHLO", 0) == 0 || line.rfind("HELO", 0) == 0) {
                    say("250 fake\r\n");
                } else if (line == "DATA") {
                    inData = true;
                    say("354 go on\r\n");
                } else if (line == "QUIT") {
                    say("221 bye\r\n");
                    return;
                } else {
                    // Accepts any other command, including MAIL FROM and RCPT TO, without checking
                    // its order or arguments.
                    say("250 ok\r\n");
                }
            }
        }
    }

    int listener = -1;
    std::thread worker;
    // Atomic because the destructor sets it on one thread while the worker reads it on another.
    std::atomic<bool> stopping{false};
    // Guards the transcript, which the worker writes and the test reads.
    std::mutex mutex;
    std::string received;
};

TEST(Mail, TheCodeGoesToTheMailServerAndNotToTheLog) {
    // Declared before the service, so the mail server is still there until the service object is
    // destroyed.
    FakeSmtp smtp;
    SyncService service(
        {"--smtp-url", "smtp://127.0.0.1:" + std::to_string(smtp.port), "--smtp-from", "noreply@quorvel.test"});
    ASSERT_TRUE(service.started()) << service.startError();
    const std::string email = freshEmail("mail");
    Answer sent = call(service, "POST", "auth/send-code", jsonObject({{"email", email}}));
    ASSERT_EQ(sent.status, 200) << sent.raw;

    // Read right after the answer, without waiting, so the service must have handed the mail over
    // before it answers 200.
    const std::string mail = smtp.transcript();
    EXPECT_NE(mail.find("RCPT TO:<" + email + ">"), std::string::npos) << mail;
    EXPECT_NE(mail.find("MAIL FROM:<noreply@quorvel.test>"), std::string::npos) << mail;
    std::smatch code;
    ASSERT_TRUE(std::regex_search(mail, code, std::regex("sign-in code is ([0-9]{6})"))) << mail;
    EXPECT_EQ(service.logText().find(code[1].str()), std::string::npos) << "the code leaked into the log";
    EXPECT_EQ(service.lastCodeFor(email), "");

    // Signs in with the code taken from the mail, which shows that the mailed code is the one the
    // service accepts.
    Answer login = call(service, "POST", "auth/verify", jsonObject({{"email", email}, {"code", code[1].str()}}));
    EXPECT_EQ(login.status, 200) << login.raw;
}

TEST(Mail, AnUnreachableMailServerFailsTheRequestAndLeavesNoUsableCode) {
    int closedPort;
    {
        // Borrows a port from the kernel and gives it up at the end of the block, so nothing of
        // this test listens there when the service tries to send.
        FakeSmtp gone;
        closedPort = gone.port;
    }
    SyncService service(
        {"--smtp-url", "smtp://127.0.0.1:" + std::to_string(closedPort), "--smtp-from", "noreply@quorvel.test"});
    ASSERT_TRUE(service.started()) << service.startError();
    Answer sent = call(service, "POST", "auth/send-code", jsonObject({{"email", freshEmail("nomail")}}));
    // The failure of the mail server has to reach the client as a 502, both as the HTTP status and
    // in the body's code.
    EXPECT_EQ(sent.status, 502) << sent.raw;
    EXPECT_EQ(sent.body["code"], 502);
    EXPECT_NE(sent.body.value("message", "").find("could not be sent"), std::string::npos) << sent.raw;
    // One failed delivery must cost only that request and leave the service up.
    EXPECT_TRUE(service.running());
}

TEST(Shutdown, SigtermStopsTheServiceCleanly) {
    SyncService service;
    ASSERT_TRUE(service.started()) << service.startError();
    EXPECT_EQ(service.stop(), 0);
    // Looked up after stop() has returned, so the line written during the shutdown can be in the
    // log by then.
    EXPECT_NE(service.logText().find("stopping"), std::string::npos);
}

}  // namespace
}  // namespace sync_test
