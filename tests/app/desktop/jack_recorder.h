#pragma once

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

namespace quorvel::test {

// A JACK client of the test's own that records what another client plays
// (its first two output ports, summed to mono) on the default server, every
// sample placed at its JACK frame time, so that a moment the test notes
// (frameNow) can be found in the recording.
//
// Threads: the test's thread; JACK's process thread writes the recording.
class JackRecorder {
public:
    JackRecorder() = default;
    ~JackRecorder();

    // Connects to the outputs of the client whose name begins with `client`;
    // records up to `seconds`. False with the reason.
    bool open(const std::string& client, double seconds, std::string& error);

    double rate() const { return sampleRate; }
    // The server's frame time now.
    jack_nframes_t frameNow() const { return jack_frame_time(jack); }
    // Waits until the recording reaches `frame`; false after `timeoutMs`.
    bool waitFor(jack_nframes_t frame, int timeoutMs) const;
    // The recording between two frame times; zeros where nothing was recorded.
    std::vector<float> between(jack_nframes_t from, jack_nframes_t to) const;

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* jack = nullptr;
    jack_port_t* inputs[2] = {nullptr, nullptr};
    double sampleRate = 0.0;
    std::vector<float> samples;
    std::atomic<bool> started{false};
    jack_nframes_t origin = 0;                  // frame time of samples[0]
    std::atomic<jack_nframes_t> recordedTo{0};  // frame time after the last sample written
};

// Power of `frequency` in `x` (Goertzel), per sample.
double tonePower(const std::vector<float>& x, size_t from, size_t count, double frequency, double rate);
double peakOf(const std::vector<float>& x, size_t from, size_t to);

}  // namespace quorvel::test
