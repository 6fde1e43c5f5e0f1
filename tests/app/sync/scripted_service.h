// An HTTP(S) service on a loopback port that gives every request the same
// scripted answer and remembers what it was asked: for the answers the
// real sync service never gives (a 500 with an empty body, plain text, odd
// codes) and for looking at requests as they arrive on the wire.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace quorvel::test {

struct SeenRequest {
    std::string method;
    std::string path;
    std::string body;
    std::string contentType;
    std::string authorization;  // empty when the header was not sent
};

class ScriptedService {
public:
    // With tls, a certificate of its own that nobody trusts.
    explicit ScriptedService(bool tls = false);
    ~ScriptedService();
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    bool started() const { return port > 0; }
    // The API base, e.g. "http://127.0.0.1:41234/api/".
    std::string url() const;
    void answer(int status, const std::string& body, const std::string& contentType = "application/json");
    // While held, requests wait for their answer.
    void hold(bool held);
    std::vector<SeenRequest> seen() const;

private:
    void serve(const httplib::Request& request, httplib::Response& response);

    std::string folder;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;

    mutable std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    std::vector<SeenRequest> requests;
};

}  // namespace quorvel::test
