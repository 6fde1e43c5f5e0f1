#pragma once

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

namespace quorvel::test {

// A JACK client of the test's own with two input ports. JUCE lists any
// client with input ports as an output device of type "JACK", so it is a
// device the application can be told to choose; connected to another
// client's outputs it records them. Either way it keeps what reaches it,
// with the JACK frame time of its first frame, so that what was recorded can
// be set against the moments a test acts at.
class JackSink {
public:
    // A client named `name` on the server `server`, recording up to
    // `seconds`; isOpen() says whether the server took it.
    JackSink(const std::string& server, const std::string& name, double seconds);
    ~JackSink();
    bool isOpen() const { return client != nullptr; }
    // The client leaves the server: a device gone.
    void close();

    // Feeds another client's output port into input `channel` (0 or 1).
    bool connectFrom(const std::string& port, int channel);
    // The ports connected to `port`, by full name.
    std::vector<std::string> connectionsOf(const std::string& port) const;
    // The playback latency JACK gives `port`: how long after a cycle's
    // start the audio written in it is heard at the end of that path.
    unsigned playbackLatency(const std::string& port) const;
    // JACK's frame clock now, and the server's rate.
    jack_nframes_t now() const;
    double sampleRate() const;

    // ---- what was recorded (stable below frames())
    size_t frames() const { return recorded.load(); }
    const std::vector<float>& left() const { return leftData; }
    const std::vector<float>& right() const { return rightData; }
    // The frame time of recorded frame 0, and whether every cycle since
    // followed the one before (no cycle was missed).
    jack_nframes_t firstFrameTime() const { return firstTime.load(); }
    bool unbroken() const { return !broken.load(); }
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
    std::atomic<jack_nframes_t> firstTime{0};
    std::atomic<bool> broken{false};
    std::atomic<bool> serverGone{false};
};

}  // namespace quorvel::test
