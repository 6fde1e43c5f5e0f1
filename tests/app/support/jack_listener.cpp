/*
 * Records two input ports of a JACK client into buffers of fixed size, placing each cycle by the
 * server's frame clock. The constructor opens the client, sizes the buffers and activates it; from
 * then on JACK's own thread writes through process while the test's thread waits and reads. The
 * two share no lock: firstTime is published through started, and the samples through the recorded
 * count. Frame times passed to waitFor and between are on the server's clock, and index 0 of the
 * buffers is the first cycle's time.
 */
#include "app/support/jack_listener.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace quorvel::test {

JackListener::JackListener(const std::string& server, const std::string& name, double seconds) {
    // Opening fails rather than launching a server or accepting an altered client name when the
    // wanted one is taken.
    int options = JackNoStartServer | JackUseExactName;
    if (!server.empty()) options |= JackServerName;
    jack_status_t status{};
    client = jack_client_open(name.c_str(), static_cast<jack_options_t>(options), &status, server.c_str());
    if (client == nullptr) return;
    const size_t capacity = static_cast<size_t>(seconds * jack_get_sample_rate(client));
    // Allocated in full before activation, so the realtime callback neither allocates nor moves
    // memory that a reader is using.
    leftData.assign(capacity, 0.0f);
    rightData.assign(capacity, 0.0f);
    ports[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ports[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, &JackListener::process, this);
    // A client whose server went is not to be used again, not even to close it.
    jack_on_shutdown(
        client, [](void* self) { static_cast<JackListener*>(self)->serverGone.store(true); }, this);
    // Activation comes last because process may run at once and needs the ports and buffers. On
    // failure close leaves client null, which the methods that call JACK test for.
    if (ports[0] == nullptr || ports[1] == nullptr || jack_activate(client) != 0) close();
}

JackListener::~JackListener() { close(); }

void JackListener::close() {
    if (client == nullptr) return;
    if (!serverGone) {
        jack_deactivate(client);
        jack_client_close(client);
    }
    client = nullptr;
}

int JackListener::process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<JackListener*>(arg);
    const jack_nframes_t cycle = jack_last_frame_time(self->client);
    if (!self->started.load(std::memory_order_relaxed)) {
        // The time is stored before the flag is released, so a thread that sees started also sees
        // a valid firstTime.
        self->firstTime.store(cycle, std::memory_order_relaxed);
        self->started.store(true, std::memory_order_release);
    }
    // Each cycle lands at its own frame time: a cycle missed leaves silence
    // rather than pulling what follows it early. Past the room's end the
    // recording no longer follows the cycles, and is broken too.
    const size_t at = self->recorded.load(std::memory_order_relaxed);
    // The frame clock is 32 bits and wraps. The unsigned difference read as signed stays right
    // across the wrap: a first time of 4294967196 and a cycle at 100 give 200.
    const auto offset = static_cast<int64_t>(static_cast<int32_t>(cycle - self->firstTime.load()));
    if (offset != static_cast<int64_t>(at)) self->broken.store(true);
    const size_t capacity = self->leftData.size();
    // With 1024 frames recorded and an offset of 1536, writing starts at 1536 and the 512 zeros
    // between remain. An offset behind the count never overwrites earlier samples, and the clamp
    // keeps capacity - place from underflowing.
    const size_t place = std::min(offset > static_cast<int64_t>(at) ? static_cast<size_t>(offset) : at, capacity);
    const size_t count = std::min(static_cast<size_t>(n), capacity - place);
    if (count < n) ++self->full;
    const auto* l = static_cast<const float*>(jack_port_get_buffer(self->ports[0], n));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(self->ports[1], n));
    std::copy(l, l + count, self->leftData.begin() + static_cast<std::ptrdiff_t>(place));
    std::copy(r, r + count, self->rightData.begin() + static_cast<std::ptrdiff_t>(place));
    // Stored after the copies with release order, so a reader that acquires the count finds every
    // sample below it written.
    self->recorded.store(place + count, std::memory_order_release);
    return 0;
}

// The channel must be 0 or 1. JACK also reports an error for a connection that already exists, so
// a repeated call returns false.
bool JackListener::connectFrom(const std::string& port, int channel) {
    return client != nullptr && jack_connect(client, port.c_str(), jack_port_name(ports[channel])) == 0;
}

std::vector<std::string> JackListener::outputsOf(const std::string& name) const {
    std::vector<std::string> names;
    if (client == nullptr) return names;
    // The name is the start of a regular expression over full port names, so it matches as a
    // prefix. The strings are copied before the list is freed.
    if (const char** all = jack_get_ports(client, ("^" + name).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput)) {
        for (const char** p = all; *p != nullptr; ++p) names.emplace_back(*p);
        jack_free(all);
    }
    return names;
}

std::vector<std::string> JackListener::connectionsOf(const std::string& port) const {
    std::vector<std::string> names;
    if (client == nullptr) return names;
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    if (p == nullptr) return names;
    // This call, unlike jack_port_get_connections, also works for ports that belong to other
    // clients.
    if (const char** all = jack_port_get_all_connections(client, p)) {
        for (const char** c = all; *c != nullptr; ++c) names.emplace_back(*c);
        jack_free(all);
    }
    return names;
}

unsigned JackListener::playbackLatency(const std::string& port) const {
    if (client == nullptr) return 0;
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    if (p == nullptr) return 0;
    jack_latency_range_t range{};
    jack_port_get_latency_range(p, JackPlaybackLatency, &range);
    return range.max;
}

jack_nframes_t JackListener::now() const { return client != nullptr ? jack_frame_time(client) : 0; }

double JackListener::sampleRate() const { return client != nullptr ? jack_get_sample_rate(client) : 0.0; }

bool JackListener::waitFor(jack_nframes_t frame, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (started.load(std::memory_order_acquire)) {
            const size_t end = frames();
            // The frame is an exclusive end: with a first time of 1000, waiting for 1512 succeeds
            // once 512 frames are in. A full buffer can never get there, so the next line gives up
            // before the timeout.
            if (static_cast<int32_t>(frame - firstTime.load()) <= static_cast<int64_t>(end)) return true;
            if (end == leftData.size()) return false;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::vector<float>> JackListener::between(jack_nframes_t from, jack_nframes_t to) const {
    // The result keeps its full length whatever was recorded. With the first cycle at 1000, asking
    // for 900 to 1100 gives 100 zeros, then samples 0 to 99 as far as they are recorded.
    std::vector<std::vector<float>> out(2, std::vector<float>(to > from ? to - from : 0, 0.0f));
    if (!started.load(std::memory_order_acquire)) return out;
    const size_t end = frames();
    const jack_nframes_t origin = firstTime.load();
    for (size_t i = 0; i < out[0].size(); ++i) {
        const auto at = static_cast<int32_t>(from + static_cast<jack_nframes_t>(i) - origin);
        if (at < 0 || static_cast<size_t>(at) >= end) continue;
        out[0][i] = leftData[static_cast<size_t>(at)];
        out[1][i] = rightData[static_cast<size_t>(at)];
    }
    return out;
}

}  // namespace quorvel::test
