/*
 * Records two JACK input ports in step with the server's clock. The constructor sizes the buffers
 * and sets the callbacks before it activates the client; from then on JACK's own thread runs
 * process(), which appends each cycle and then publishes the new length, so a test can read below
 * that length while recording goes on.
 */
#include "app/output/jack_sink.h"

#include <algorithm>

namespace quorvel::test {

JackSink::JackSink(const std::string& server, const std::string& name, double seconds) {
    jack_status_t status{};
    // No server is started and no substitute name accepted, so either case leaves client null;
    // JackServerName is what makes JACK read the last argument.
    client = jack_client_open(name.c_str(),
                              static_cast<jack_options_t>(JackNoStartServer | JackUseExactName | JackServerName),
                              &status, server.c_str());
    if (client == nullptr) return;
    const size_t capacity = static_cast<size_t>(seconds * jack_get_sample_rate(client));
    leftData.assign(capacity, 0.0f);
    rightData.assign(capacity, 0.0f);
    ports[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ports[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, &JackSink::process, this);
    // A client whose server went is not to be used again, not even to close it.
    jack_on_shutdown(
        client, [](void* self) { static_cast<JackSink*>(self)->serverGone.store(true); }, this);
    if (ports[0] == nullptr || ports[1] == nullptr || jack_activate(client) != 0) close();
}

JackSink::~JackSink() { close(); }

void JackSink::close() {
    if (client == nullptr) return;
    if (!serverGone) {
        jack_deactivate(client);
        jack_client_close(client);
    }
    // Makes a second close, such as the destructor's, do nothing; the recording stays readable.
    client = nullptr;
}

int JackSink::process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<JackSink*>(arg);
    const size_t at = self->recorded.load(std::memory_order_relaxed);
    const jack_nframes_t cycle = jack_last_frame_time(self->client);
    // Cycles must join up: if frame 0 came at 44000 and 1024 frames are held, this cycle has to
    // start at 45024. The sum wraps as JACK's 32-bit frame counter does.
    if (at == 0)
        self->firstTime.store(cycle);
    else if (cycle != self->firstTime.load() + static_cast<jack_nframes_t>(at))
        self->broken.store(true);
    // With room for 44100 frames and cycles of 512, 86 cycles fill 44032 and the next adds only
    // 68.
    const size_t count = std::min(static_cast<size_t>(n), self->leftData.size() - at);
    const auto* l = static_cast<const float*>(jack_port_get_buffer(self->ports[0], n));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(self->ports[1], n));
    std::copy(l, l + count, self->leftData.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(r, r + count, self->rightData.begin() + static_cast<std::ptrdiff_t>(at));
    self->recorded.store(at + count, std::memory_order_release);
    return 0;
}

bool JackSink::connectFrom(const std::string& port, int channel) {
    return client != nullptr && jack_connect(client, port.c_str(), jack_port_name(ports[channel])) == 0;
}

std::vector<std::string> JackSink::connectionsOf(const std::string& port) const {
    std::vector<std::string> names;
    if (client == nullptr) return names;
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    if (p == nullptr) return names;
    // JACK returns a null-terminated array, or null when nothing is connected; the array is the
    // caller's to free.
    if (const char** all = jack_port_get_all_connections(client, p)) {
        for (const char** c = all; *c != nullptr; ++c) names.emplace_back(*c);
        jack_free(all);
    }
    return names;
}

unsigned JackSink::playbackLatency(const std::string& port) const {
    if (client == nullptr) return 0;
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    if (p == nullptr) return 0;
    jack_latency_range_t range{};
    jack_port_get_latency_range(p, JackPlaybackLatency, &range);
    return range.max;
}

jack_nframes_t JackSink::now() const { return client != nullptr ? jack_frame_time(client) : 0; }

double JackSink::sampleRate() const { return client != nullptr ? jack_get_sample_rate(client) : 0.0; }

}  // namespace quorvel::test
