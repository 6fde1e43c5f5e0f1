/*
 * Runs an httplib server on a thread of its own and answers GET, POST and PATCH on any path with
 * one scripted reply. The constructor binds and starts it, and a failure on the way returns early
 * with no positive port, which is what started() reports. Requests are recorded and answered in
 * serve(), which shares the script, the hold flag and the list of requests with the test's calls
 * under one mutex.
 */
#include "app/sync/scripted_service.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace quorvel::test {

namespace {

std::string makeFolder() {
    // mkdtemp fills in the X's in place, so the pattern itself becomes the folder's name; an empty
    // string means it failed.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel_scripted_XXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

ScriptedService::ScriptedService(bool tls_) : folder(makeFolder()), tls(tls_) {
    if (tls) {
        const std::string cert = folder + "/cert.pem", key = folder + "/key.pem";
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-keyout '" +
            key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) return;
    const auto handler = [this](const httplib::Request& q, httplib::Response& r) { serve(q, r); };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Patch(".*", handler);
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) return;
    thread = std::thread([this] { server->listen_after_bind(); });
    // A stop before the loop runs would be missed and the loop never end.
    for (int i = 0; i < 5000 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedService::~ScriptedService() {
    // Held requests are let go first: a handler still waiting would keep the server's thread from
    // ending, and the join would hang.
    hold(false);
    if (server) server->stop();
    if (thread.joinable()) thread.join();
    if (!folder.empty()) std::filesystem::remove_all(folder);
}

std::string ScriptedService::url() const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/api/";
}

void ScriptedService::answer(int status_, const std::string& body_, const std::string& contentType_) {
    const std::lock_guard<std::mutex> lock(mutex);
    status = status_;
    body = body_;
    contentType = contentType_;
}

void ScriptedService::hold(bool held_) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        held = held_;
    }
    released.notify_all();
}

std::vector<SeenRequest> ScriptedService::seen() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

void ScriptedService::serve(const httplib::Request& q, httplib::Response& r) {
    std::unique_lock<std::mutex> lock(mutex);
    // Recorded before the wait, so seen() shows a request that is still held.
    requests.push_back(
        {q.method, q.path, q.body, q.get_header_value("Content-Type"), q.get_header_value("Authorization")});
    // Waiting gives up the mutex, so answer(), seen() and hold() still work meanwhile. The reply
    // is read afterwards, so a request held through a change of script gets the new one.
    released.wait(lock, [this] { return !held; });
    r.status = status;
    r.set_content(body, contentType.c_str());
}

}  // namespace quorvel::test
