#pragma once

#include <atomic>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace quorvel::test {

// A JACK client of the test's own that records two output ports of another
// client into memory, every cycle, and counts the frames it got: what the
// listener heard, frame for frame, on a synchronous server.
class JackCapture {
public:
    JackCapture() = default;
    ~JackCapture();

    // On the server JACK_DEFAULT_SERVER names; room for `capacityFrames`.
    bool open(size_t capacityFrames, std::string& error);
    bool connect(const std::string& leftPort, const std::string& rightPort, std::string& error);
    // Frames recorded so far (any thread).
    size_t frames() const { return recorded.load(std::memory_order_acquire); }
    // Cycles that found the buffer full.
    int overflows() const { return full.load(); }

    std::vector<float> left, right;

private:
    static int process(unsigned frames, void* self);

    jack_client_t* client = nullptr;
    jack_port_t* in[2] = {nullptr, nullptr};
    std::atomic<size_t> recorded{0};
    std::atomic<int> full{0};
};

}  // namespace quorvel::test
