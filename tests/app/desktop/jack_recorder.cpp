/*
 * Records two output ports of a JACK client into one mono buffer in which each sample sits at its
 * JACK frame time, counted from the first block. JACK's thread fills the buffer through process,
 * while the test's thread waits for a frame with waitFor and copies a stretch with between. The
 * atomics started and recordedTo pass the data from one to the other. The free functions then
 * measure the level and pitch of such a copy.
 */
#include "app/desktop/jack_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace quorvel::test {

JackRecorder::~JackRecorder() {
    // Null when no server answered. After a later failure in open the client is still held, and is
    // closed here.
    if (jack != nullptr) {
        jack_deactivate(jack);
        jack_client_close(jack);
    }
}

bool JackRecorder::open(const std::string& client, double seconds, std::string& error) {
    jack_status_t status{};
    jack = jack_client_open("desktop_test_rec", JackNoStartServer, &status);
    if (jack == nullptr) {
        error = "no JACK server: run through scripts/with-test-env";
        return false;
    }
    sampleRate = jack_get_sample_rate(jack);
    // Sized before activation, so the callback never allocates: 120 s at 44100 Hz is 5,292,000
    // samples.
    samples.assign(static_cast<size_t>(seconds * sampleRate), 0.0f);
    inputs[0] = jack_port_register(jack, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inputs[1] = jack_port_register(jack, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(jack, &JackRecorder::process, this);
    if (inputs[0] == nullptr || inputs[1] == nullptr || jack_activate(jack) != 0) {
        error = "the recorder's ports could not be made";
        return false;
    }
    // Ports can be connected only once the client is active, hence after jack_activate.
    const char** ports = jack_get_ports(jack, (client + ".*").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    int connected = 0;
    for (int i = 0; ports != nullptr && ports[i] != nullptr && connected < 2; ++i)
        if (jack_connect(jack, ports[i], jack_port_name(inputs[connected])) == 0) ++connected;
    if (ports != nullptr) jack_free(ports);
    if (connected < 2) {
        error = "no two output ports of " + client + " to record";
        return false;
    }
    return true;
}

int JackRecorder::process(jack_nframes_t frames, void* self) {
    auto* r = static_cast<JackRecorder*>(self);
    const jack_nframes_t at = jack_last_frame_time(r->jack);
    if (!r->started.load()) {
        r->origin = at;
        // Stored after origin, so a reader that sees started also sees the origin.
        r->started.store(true);
    }
    const auto* left = static_cast<const float*>(jack_port_get_buffer(r->inputs[0], frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(r->inputs[1], frames));
    const size_t first = at - r->origin;
    for (jack_nframes_t i = 0; i < frames && first + i < r->samples.size(); ++i)
        r->samples[first + i] = 0.5f * (left[i] + right[i]);
    // Stored after the samples, and it advances even when the buffer is full.
    r->recordedTo.store(at + frames);
    return 0;
}

bool JackRecorder::waitFor(jack_nframes_t frame, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The signed difference keeps the order right when the frame counter wraps.
    while (!started.load() || static_cast<int32_t>(recordedTo.load() - frame) < 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<float> JackRecorder::between(jack_nframes_t from, jack_nframes_t to) const {
    std::vector<float> out(to > from ? to - from : 0, 0.0f);
    if (!started.load()) return out;
    for (size_t i = 0; i < out.size(); ++i) {
        // Frames outside the recording stay silent: with origin 1000 and from 900, the first 100
        // samples are 0.
        const auto at = static_cast<int32_t>(from + static_cast<jack_nframes_t>(i) - origin);
        if (at >= 0 && static_cast<size_t>(at) < samples.size()) out[i] = samples[static_cast<size_t>(at)];
    }
    return out;
}

// Goertzel's recurrence: power at one frequency, divided by the squared length. A sine of
// amplitude 0.5 over whole cycles gives about 0.0625.
double tonePower(const std::vector<float>& x, size_t from, size_t count, double frequency, double rate) {
    const double w = 2.0 * M_PI * frequency / rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    const size_t end = std::min(x.size(), from + count);
    for (size_t i = from; i < end; ++i) {
        const double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double n = static_cast<double>(end > from ? end - from : 1);
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

double peakOf(const std::vector<float>& x, size_t from, size_t to) {
    float m = 0.0f;
    for (size_t i = from; i < to && i < x.size(); ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

}  // namespace quorvel::test
