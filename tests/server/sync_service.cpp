/*
 * Runs the sync service as a child process for a test and talks to it over HTTP. The constructor
 * builds the argument list, spawns the binary and learns the port from the first line it prints,
 * since port 0 leaves the choice to the system. Requests then go through call or callFrom, which
 * build a client for that port, while sign-in codes are read back out of the service's log file. A
 * failed start leaves the port at 0 and a text in error, so check started() before using url() or
 * client(). runToExit uses the same spawn and wait helpers for runs that should end by themselves.
 */
#include "server/sync_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace sync_test {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> storageArgs(const std::string& folder) {
    // Only null is tested, so a variable that is set but empty still selects PostgreSQL.
    if (const char* conninfo = std::getenv("QUORVEL_SYNC_TEST_POSTGRES"))
        return {"--storage", "postgres", "--postgres", conninfo};
    return {"--sqlite-path", folder + "/sync.db"};
}

// Forks quorvel-sync with stdout into a pipe (returned) and stderr into a file.
pid_t spawn(const std::vector<std::string>& args, const std::string& stderrPath, int& stdoutFd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        // A test that crashes must not leave its service running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(fds[1], STDOUT_FILENO);
        int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If the file cannot be opened, the child keeps the test's own standard error.
        if (err >= 0) dup2(err, STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        std::string binary = QUORVEL_SYNC_BINARY;
        argv.push_back(binary.data());
        // execv takes mutable char pointers, so the arguments are copied. argv points into binary
        // and copies, which must stay unchanged until the exec.
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the test process, and 127 is the shell's status for a command that could
        // not be run.
        _exit(127);
    }
    // The parent has to drop its write end, or reading the pipe would not reach end of file when
    // the child exits.
    close(fds[1]);
    stdoutFd = fds[0];
    return child;
}

// Reads the child's standard output until a full line arrives or it closes.
std::string firstLine(int fd, int timeoutMs) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop check the deadline again while the child is
        // silent. An interrupted poll is simply retried.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    // Without a newline, find gives npos and the whole text is returned: a partial line, or "" if
    // nothing came. Bytes read beyond the first newline are dropped.
    return text.substr(0, text.find('\n'));
}

// waitpid has no timeout of its own, so this polls every 10 ms. The result is the exit code, or -1
// when a signal ended the process or it outlasted the timeout and was killed.
int waitForExit(pid_t pid, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait ends soon; it also reaps the child,
            // which would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Each early return leaves port at 0, which is what started() tests. The temp member is built
// before the body runs, so its folder can already take the log, database and certificate.
SyncService::SyncService(const std::vector<std::string>& extraArgs, bool tls) : source(freshLoopbackAddress()) {
    const std::string& dir = temp.path();
    // Generous limits, so only the tests about them meet them; later flags
    // win. Connections per address among them: a test's bursts of requests
    // all come from its one client address.
    std::vector<std::string> args = {"--listen", "127.0.0.1", "--port", "0", "--log-file", dir + "/sync.log"};
    for (const char* limit :
         {"--rate-per-email", "--rate-per-address", "--slow-down-per-email", "--connections-per-address"})
        args.insert(args.end(), {limit, "100000"});
    for (const std::string& arg : storageArgs(dir)) args.push_back(arg);
    if (tls) {
        // A non-empty certificate is also what switches client() to https. The certificate names
        // the IP address as a subject alternative name because clients connect by address, and
        // -nodes leaves the key without a passphrase to prompt for.
        certificate = dir + "/cert.pem";
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout '" +
            dir + "/key.pem' -out '" + certificate +
            "' -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
            ">/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            error = "openssl could not make a certificate";
            return;
        }
        args.insert(args.end(), {"--tls-cert", certificate, "--tls-key", dir + "/key.pem"});
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());

    int out = -1;
    pid = spawn(args, dir + "/stderr.txt", out);
    if (pid < 0) {
        error = "cannot start the service";
        return;
    }
    const std::string line = firstLine(out, 15000);
    close(out);
    std::smatch match;
    if (!std::regex_search(line, match, std::regex("listening on (https?://127\\.0\\.0\\.1:([0-9]+)/.*)$"))) {
        // The standard error is read before stop(), so the message holds what the process wrote up
        // to this point and nothing from its shutdown.
        error = "no start line (got \"" + line + "\"): " + readFile(dir + "/stderr.txt");
        stop();
        return;
    }
    baseUrl = match[1];
    port = std::stoi(match[2]);
}

// The body runs before the members are destroyed, so the process has ended by the time temp
// removes its folder. After an earlier stop() this does nothing.
SyncService::~SyncService() { stop(); }

bool SyncService::running() {
    if (pid <= 0) return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) return true;
    // waitpid has just reaped the child, so its number may be reused; forgetting it keeps stop()
    // from signalling a stranger. The exit status is lost, and a later stop() returns -1.
    pid = -1;
    return false;
}

int SyncService::stop() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    // The service gets 10 seconds to shut down before it is killed. A result of -1 can thus mean
    // not running, killed, or ended by a signal.
    int status = waitForExit(pid, 10000);
    pid = -1;
    return status;
}

std::string SyncService::logText() const { return readFile(temp.path() + "/sync.log"); }

std::string SyncService::lastCodeFor(const std::string& email) const {
    const std::string log = logText();
    // The service files codes under the lower-case form of the address.
    std::string lower = email;
    // The cast matters: tolower is undefined for the negative values a plain char can hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string marker = "sign-in code for " + lower + ": ";
    // Searching from the end finds the newest code when several were sent to one address. The six
    // characters after the marker are the code.
    size_t at = log.rfind(marker);
    return at == std::string::npos ? "" : log.substr(at + marker.size(), 6);
}

std::unique_ptr<httplib::Client> SyncService::client(const std::string& sourceAddress) const {
    const std::string scheme = certificate.empty() ? "http" : "https";
    auto c = std::make_unique<httplib::Client>(scheme + "://127.0.0.1:" + std::to_string(port));
    // Runs on the new socket before it connects.
    c->set_socket_options([from = sourceAddress.empty() ? source : sourceAddress](int socket) {
        // The zeroed port lets the system pick a free source port; only the address is fixed.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    });
    if (!certificate.empty()) {
        // The certificate is self-signed, so it serves as its own authority.
        c->set_ca_cert_path(certificate.c_str());
        c->enable_server_certificate_verification(true);
    }
    c->set_connection_timeout(5);
    c->set_read_timeout(30);
    return c;
}

Answer call(const SyncService& service, const std::string& method, const std::string& path, const std::string& body,
            const std::string& token) {
    return callFrom(service, "", method, path, body, token);
}

Answer callFrom(const SyncService& service, const std::string& sourceAddress, const std::string& method,
                const std::string& path, const std::string& body, const std::string& token,
                const httplib::Headers& extraHeaders) {
    // Each call builds a new client, so no connection is carried over from one request to the
    // next.
    auto client = service.client(sourceAddress);
    httplib::Headers headers = extraHeaders;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const std::string target = service.url().substr(service.url().find('/', 8)) + path;
    // Any method other than GET and PATCH is sent as POST, and a GET ignores body.
    httplib::Result result = method == "GET"     ? client->Get(target.c_str(), headers)
                             : method == "PATCH" ? client->Patch(target.c_str(), headers, body, "application/json")
                                                 : client->Post(target.c_str(), headers, body, "application/json");
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.raw = result->body;
    // With exceptions turned off, text that is not JSON gives a discarded value instead of
    // throwing; raw still has it.
    answer.body = nlohmann::json::parse(answer.raw, nullptr, false);
    return answer;
}

std::string freshEmail(const std::string& name) {
    // Seeded once per process; each call then draws another 64-bit number, written in hexadecimal
    // after the name.
    static std::mt19937_64 random(std::random_device{}());
    std::ostringstream email;
    email << name << "-" << std::hex << random() << "@example.org";
    return email.str();
}

std::string freshLoopbackAddress() {
    static std::mt19937 random(std::random_device{}());
    // Octets start at 1, which rules out 127.0.0.* and so the address the service listens on.
    // Stopping at 254 avoids a last octet of 255.
    std::uniform_int_distribution<int> octet(1, 254);
    return "127." + std::to_string(octet(random)) + "." + std::to_string(octet(random)) + "." +
           std::to_string(octet(random));
}

std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& members) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Members keep the order given, and a repeated key overwrites the earlier value. dump does the
    // escaping.
    for (const auto& [key, value] : members) object[key] = value;
    return object.dump();
}

Answer signInByCode(const SyncService& service, const std::string& email, const std::string& nickname) {
    Answer sent = call(service, "POST", "auth/send-code", jsonObject({{"email", email}}));
    // A refused send is returned as it is, so the caller sees that status and not one from the
    // verify step.
    if (sent.status != 200) return sent;
    // This relies on the code being in the log by the time the send request is answered.
    std::vector<std::pair<std::string, std::string>> members = {{"email", email}, {"code", service.lastCodeFor(email)}};
    if (!nickname.empty()) members.emplace_back("nickname", nickname);
    return call(service, "POST", "auth/verify", jsonObject(members));
}

std::string libraryBody(int tracks, size_t titleBytes) {
    using Json = nlohmann::ordered_json;
    static const char* keys[] = {"8A", "9A", "10B", "3A", "11B", "5A"};
    Json list = Json::array();
    // Every value derives from the index, so equal arguments give the same text.
    for (int i = 0; i < tracks; ++i) {
        const std::string file = "track_" + std::to_string(i) + ".mp3";
        Json track;
        track["id"] = file;
        track["kind"] = "local";
        std::string title = "Song " + std::to_string(i) + " ";
        // Pads with x but never shortens: track 0 starts as "Song 0 ", 7 bytes, and gets 17 more
        // to reach 24. A titleBytes below the prefix length leaves the prefix whole.
        title.resize(std::max(title.size(), titleBytes), 'x');
        track["title"] = title;
        track["artist"] = "Artist " + std::to_string(i % 37);
        track["duration"] = 180.0 + (i % 120) + 0.25;
        // Tracks 9, 19, 29 and so on get a null tempo.
        if (i % 10 == 9)
            track["bpm"] = nullptr;  // an unmeasured track
        else
            track["bpm"] = 118.0 + (i % 12) * 0.5;
        track["firstBeat"] = 0.012 * (i % 50);
        track["camelot"] = keys[i % 6];
        track["loudDb"] = -9.5 - (i % 7) * 0.5;
        track["mixIn"] = 16;
        track["mixOut"] = 400 + (i % 64);
        track["fileName"] = file;
        track["calibration"] = {{"manual", i % 5 == 0},
                                {"first_beat_offset_s", 0.0},
                                {"bpm_scale", 1.0},
                                {"nudge_ms", 0.0},
                                {"downbeat_beat", 0}};
        list.push_back(track);
    }
    Json body;
    body["tracks"] = list;
    body["playlists"] = Json::array();
    return body.dump(2);
}

ExitResult runToExit(const std::vector<std::string>& args) {
    kelvo_test::TempFolder dir("quorvel_sync_exit");
    ExitResult result;
    int out = -1;
    pid_t child = spawn(args, dir.path() + "/stderr.txt", out);
    if (child < 0) return result;
    // Returns early when the child closes its output by exiting, so a run that prints nothing does
    // not use up the 10 seconds.
    result.out = firstLine(out, 10000);
    close(out);
    result.status = waitForExit(child, 10000);
    // Read only after the process has ended, so the text is complete. out, by contrast, holds just
    // the first line.
    result.err = readFile(dir.path() + "/stderr.txt");
    return result;
}

}  // namespace sync_test
