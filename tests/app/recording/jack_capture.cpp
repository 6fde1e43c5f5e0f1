/*
 * Sizes both sample buffers up front, then lets JACK's process callback append each cycle's input
 * until they are full. A successful open() must come before connect(), which links another
 * client's ports to the two inputs registered there. The callback publishes its progress through
 * one atomic count, and only samples below that count are ready to read.
 */
#include "app/recording/jack_capture.h"

#include <jack/jack.h>

#include <algorithm>

namespace quorvel::test {

// Deactivating ends the callbacks before the buffers they write to are destroyed.
JackCapture::~JackCapture() {
    if (client != nullptr) {
        jack_deactivate(client);
        jack_client_close(client);
    }
}

bool JackCapture::open(size_t capacityFrames, std::string& error) {
    left.assign(capacityFrames, 0.0f);
    right.assign(capacityFrames, 0.0f);
    jack_status_t status;
    client = jack_client_open("quorvel_test_capture", JackNoStartServer, &status);
    if (client == nullptr) {
        error = "no JACK server to capture from (status " + std::to_string(static_cast<int>(status)) + ")";
        return false;
    }
    for (int c = 0; c < 2; ++c) {
        in[c] = jack_port_register(client, c == 0 ? "in_1" : "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (in[c] == nullptr) {
            error = "cannot register the capture's ports";
            return false;
        }
    }
    // Callbacks can begin as soon as the client is active, so buffers, ports and callback are all
    // set first.
    jack_set_process_callback(client, &JackCapture::process, this);
    if (jack_activate(client) != 0) {
        error = "cannot activate the capture";
        return false;
    }
    return true;
}

bool JackCapture::connect(const std::string& leftPort, const std::string& rightPort, std::string& error) {
    // JACK may change a requested client name to keep it unique, so the actual one is asked for.
    const std::string mine[2] = {std::string(jack_get_client_name(client)) + ":in_1",
                                 std::string(jack_get_client_name(client)) + ":in_2"};
    if (jack_connect(client, leftPort.c_str(), mine[0].c_str()) != 0 ||
        jack_connect(client, rightPort.c_str(), mine[1].c_str()) != 0) {
        error = "cannot connect " + leftPort + " and " + rightPort + " to the capture";
        return false;
    }
    return true;
}

int JackCapture::process(unsigned frames, void* self_) {
    auto* self = static_cast<JackCapture*>(self_);
    const size_t at = self->recorded.load(std::memory_order_relaxed);
    // The count never passes the buffer's size, so this cannot wrap. With room for 1000 and 900
    // taken, a cycle of 256 stores 100 and counts as full.
    const size_t n = std::min(static_cast<size_t>(frames), self->left.size() - at);
    if (n < frames) ++self->full;
    const auto* l = static_cast<const float*>(jack_port_get_buffer(self->in[0], frames));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(self->in[1], frames));
    std::copy(l, l + n, self->left.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(r, r + n, self->right.begin() + static_cast<std::ptrdiff_t>(at));
    // Release order after the copies means a thread that reads this count through frames() also
    // sees the samples below it.
    self->recorded.store(at + n, std::memory_order_release);
    return 0;
}

}  // namespace quorvel::test
