#pragma once

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

namespace quorvel::test {

// A JACK client of the test's own with two input ports: the listener at the
// end of the application's output. JUCE lists any client with input ports as
// an output device of type "JACK", so it is also a device the application can
// be told to choose (and close() one unplugged). Connected to another
// client's outputs it records them in stereo, every frame at its place after
// the JACK frame time of its first, so that what was heard can be set
// against the moments a test acts at.
//
// Threads: the test's thread makes, connects and reads it; JACK's process
// thread writes the recording, which is stable below frames().
class JackListener {
public:
    // A client named exactly `name` on the server `server` (the one
    // JACK_DEFAULT_SERVER names when empty), recording up to `seconds`;
    // isOpen() says whether the server took it.
    JackListener(const std::string& server, const std::string& name, double seconds);
    ~JackListener();
    bool isOpen() const { return client != nullptr; }
    // The client leaves the server: a device gone.
    void close();

    // Feeds another client's output port into input `channel` (0 or 1).
    bool connectFrom(const std::string& port, int channel);
    // The audio output ports of the client whose name begins with `client`.
    std::vector<std::string> outputsOf(const std::string& client) const;
    // The ports connected to `port`, by full name.
    std::vector<std::string> connectionsOf(const std::string& port) const;
    // The playback latency JACK gives `port`: how long after a cycle's
    // start the audio written in it is heard at the end of that path.
    unsigned playbackLatency(const std::string& port) const;
    // JACK's frame clock now, and the server's rate.
    jack_nframes_t now() const;
    double sampleRate() const;

    // ---- what was recorded
    size_t frames() const { return recorded.load(std::memory_order_acquire); }
    const std::vector<float>& left() const { return leftData; }
    const std::vector<float>& right() const { return rightData; }
    // The frame time of recorded frame 0; frame i was heard i frames later.
    jack_nframes_t firstFrameTime() const { return firstTime.load(); }
    // Whether every cycle since the first followed the one before into the
    // recording: none missed (a missed one leaves silence in its place) and
    // none past its room.
    bool unbroken() const { return !broken.load(); }
    // Cycles that found no room left for all their frames.
    int overflows() const { return full.load(); }
    // Waits until everything heard before frame time `frame` is recorded;
    // false after `timeoutMs`, or once the recording has no room for it.
    bool waitFor(jack_nframes_t frame, int timeoutMs) const;
    // Left and right from frame time `from` up to `to`; silence where
    // nothing was recorded.
    std::vector<std::vector<float>> between(jack_nframes_t from, jack_nframes_t to) const;
    // The first recorded frame at or after `from` whose left sample passes
    // `test`; frames() when none does.
    template <class Test>
    size_t find(size_t from, Test test) const {
        const size_t end = frames();
        for (size_t i = from; i < end; ++i)
            if (test(leftData[i])) return i;
        return end;
    }

private:
    static int process(jack_nframes_t n, void* self);

    jack_client_t* client = nullptr;
    jack_port_t* ports[2] = {nullptr, nullptr};
    std::vector<float> leftData, rightData;
    std::atomic<size_t> recorded{0};
    std::atomic<bool> started{false};
    std::atomic<jack_nframes_t> firstTime{0};
    std::atomic<bool> broken{false};
    std::atomic<int> full{0};
    std::atomic<bool> serverGone{false};
};

}  // namespace quorvel::test
