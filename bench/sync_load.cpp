// Load on a running sync service: signs in with the code from its log, then
// for a fixed time pushes and fetches a library of realistic tracks from
// several clients at once, and prints requests per second and latency
// percentiles for each. Run by sync_server.sh, which starts the service and
// reads its peak memory.
// Usage: sync_load BASE_URL LOG_FILE [SECONDS=5] [CLIENTS=4] [TRACKS=1000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using Clock = std::chrono::steady_clock;

// The library body the application pushes: one object per track, every member.
std::string libraryBody(int tracks) {
    using Json = nlohmann::ordered_json;
    static const char* keys[] = {"8A", "9A", "10B", "3A", "11B", "5A", "12A", "1B"};
    Json list = Json::array();
    for (int i = 0; i < tracks; ++i) {
        // Serves as both id and fileName; the track number keeps it unique although artists repeat
        // every 97 tracks.
        const std::string file =
            "Artist " + std::to_string(i % 97) + " - Track title number " + std::to_string(i) + " (Extended Mix).mp3";
        Json t;
        t["id"] = file;
        t["kind"] = "local";
        t["title"] = "Track title number " + std::to_string(i) + " (Extended Mix)";
        t["artist"] = "Artist " + std::to_string(i % 97);
        t["duration"] = 240.0 + (i % 180) + 0.123456789;
        // Tracks 9, 19, 29 and so on have a null tempo; the others go from 120 to 123.75 in
        // quarter steps. Both branches are wrapped in Json because the conditional needs one
        // common type.
        t["bpm"] = i % 10 == 9 ? Json(nullptr) : Json(120.0 + (i % 16) * 0.25);
        t["firstBeat"] = 0.0123456789 * (i % 40);
        t["camelot"] = keys[i % 8];
        t["loudDb"] = -8.25 - (i % 9) * 0.5;
        t["mixIn"] = 16 + (i % 4) * 16;
        t["mixOut"] = 480 + (i % 64);
        t["fileName"] = file;
        // nlohmann turns a list made up of pairs that start with a string into an object, not an
        // array.
        t["calibration"] = {{"manual", i % 7 == 0},
                            {"first_beat_offset_s", i % 7 == 0 ? 0.012 : 0.0},
                            {"bpm_scale", 1.0},
                            {"nudge_ms", 0.0},
                            {"downbeat_beat", i % 4}};
        list.push_back(t);
    }
    Json body;
    body["tracks"] = list;
    body["playlists"] = Json::array();
    return body.dump(2);  // the application writes the multi-line form
}

// A file that can't be opened gives an empty string; main then finds no code in it and stops.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tally of one client, or of all once merged. Failed requests leave no latency, so requests
// equals failures plus the number of latencies.
struct Run {
    long requests = 0;
    long failures = 0;
    std::vector<double> latenciesMs;
};

// Sends requests from all clients until the time is up and returns one merged tally. A null body
// means GET, otherwise the body is posted. Each thread has its own connection and writes only its
// own Run, so no lock is needed.
Run hammer(const std::string& origin, const std::string& path, const std::string& token, const std::string* body,
           int clients, double seconds) {
    // Sized before any thread starts: growing it later would invalidate the references the threads
    // hold.
    std::vector<Run> perClient(clients);
    std::vector<std::thread> threads;
    // One deadline for all clients. It is checked only between requests, so a request under way is
    // finished and a phase can outlast its set time a little.
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int c = 0; c < clients; ++c) {
        // c is copied because the loop goes on changing it while the thread runs; the rest is
        // captured by reference and outlives the threads through the join below.
        threads.emplace_back([&, c] {
            httplib::Client client(origin);
            client.set_keep_alive(true);
            client.set_read_timeout(30);
            httplib::Headers headers = {{"Authorization", "Bearer " + token}};
            Run& run = perClient[c];
            while (Clock::now() < end) {
                const auto start = Clock::now();
                auto result = body ? client.Post(path.c_str(), headers, *body, "application/json")
                                   : client.Get(path.c_str(), headers);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                ++run.requests;
                // An empty result means no response arrived at all; it counts as a failure just as
                // a status other than 200 does.
                if (!result || result->status != 200)
                    ++run.failures;
                else
                    run.latenciesMs.push_back(ms);
            }
        });
    }
    for (auto& t : threads) t.join();
    Run total;
    for (Run& r : perClient) {
        total.requests += r.requests;
        total.failures += r.failures;
        total.latenciesMs.insert(total.latenciesMs.end(), r.latenciesMs.begin(), r.latenciesMs.end());
    }
    // percentile needs ascending order, and main takes the last element as the maximum.
    std::sort(total.latenciesMs.begin(), total.latenciesMs.end());
    return total;
}

// Picks the nearest measured value without interpolating. For 1000 values and p = 0.99, 0.99 * 999
// + 0.5 = 989.51 gives index 989. An empty list gives 0.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1) + 0.5));
    return sorted[i];
}

}  // namespace

// Returns 2 for bad arguments and 1 when sign-in fails. Failed requests in the load phases are
// only printed and still end in 0.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sync_load BASE_URL LOG_FILE [SECONDS] [CLIENTS] [TRACKS]\n");
        return 2;
    }
    const std::string url = argv[1];
    const std::string log = argv[2];
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    const int clients = argc > 4 ? std::atoi(argv[4]) : 4;
    const int tracks = argc > 5 ? std::atoi(argv[5]) : 1000;

    std::smatch parts;
    // Splits the address into origin and path. The path must begin and end with separate slashes,
    // since the endpoint names are appended directly: /api/ passes, /api and a lone / do not.
    if (!std::regex_match(url, parts, std::regex("(https?://[^/]+)(/.*/)"))) {
        std::fprintf(stderr, "sync_load: not a base URL: %s\n", url.c_str());
        return 2;
    }
    const std::string origin = parts[1];
    const std::string base = parts[2];
    httplib::Client client(origin);
    const std::string email = "bench@example.org";
    auto sent =
        client.Post((base + "auth/send-code").c_str(), nlohmann::json{{"email", email}}.dump(), "application/json");
    std::smatch code;
    // Read only after the post has returned, since the request is what puts the code in the log.
    const std::string logText = readFile(log);
    const std::regex codeLine("sign-in code for bench@example\\.org: ([0-9]{6})");
    std::string lastCode;
    // The log may hold codes from earlier sign-ins, so the last match wins.
    for (auto it = std::sregex_iterator(logText.begin(), logText.end(), codeLine); it != std::sregex_iterator(); ++it)
        lastCode = (*it)[1];
    if (!sent || sent->status != 200 || lastCode.empty()) {
        std::fprintf(stderr, "sync_load: could not get a sign-in code\n");
        return 1;
    }
    auto verified = client.Post((base + "auth/verify").c_str(),
                                nlohmann::json{{"email", email}, {"code", lastCode}}.dump(), "application/json");
    nlohmann::json login = verified ? nlohmann::json::parse(verified->body, nullptr, false) : nlohmann::json();
    // A body that isn't JSON parses to a discarded value, which is no object. A missing token is
    // added as null by the lookup and so fails the string test.
    if (!login.is_object() || !login["token"].is_string()) {
        std::fprintf(stderr, "sync_load: sign-in failed\n");
        return 1;
    }
    const std::string token = login["token"];
    // Built once, outside the timed phases; every client posts this same string through a pointer.
    const std::string body = libraryBody(tracks);
    std::printf("library body: %d tracks, %zu bytes; %d clients, %.0f s per phase\n", tracks, body.size(), clients,
                seconds);

    // Push goes first, so the service has been sent the library before the fetches begin.
    for (const char* phase : {"push", "fetch"}) {
        const bool push = std::string(phase) == "push";
        Run run = hammer(origin, base + "library", token, push ? &body : nullptr, clients, seconds);
        // The rate counts successful replies over the set time: 500 in 5 s print as 100 req/s,
        // however many others failed.
        std::printf("%-5s %8.1f req/s  p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  (%ld requests, %ld failed)\n", phase,
                    run.latenciesMs.size() / seconds, percentile(run.latenciesMs, 0.50),
                    percentile(run.latenciesMs, 0.99), run.latenciesMs.empty() ? 0.0 : run.latenciesMs.back(),
                    run.requests, run.failures);
    }
    return 0;
}
