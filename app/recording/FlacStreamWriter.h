#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace quorvel {

// A FLAC file written as it is recorded, so that a crash loses only what was
// not yet written: every encoded frame goes to the file whole, with one
// write, as the encoder finishes it, and sync() pushes it to the disk. Until
// finish() the stream's header states no length and no checksum, which a
// decoder takes as unknown: a file cut off after any whole frame decodes
// (`flac -t` passes it). finish() writes the last frame and then the length
// and checksum into the header.
//
// (JUCE's FLAC writer goes through a buffered stream that reaches the disk
// in pieces of its own size, so a killed process leaves a frame cut in two,
// and its header is only written on close.)
//
// Threads: one at a time.
class FlacStreamWriter {
public:
    FlacStreamWriter();
    ~FlacStreamWriter();  // finishes an open stream

    // Creates `file`, which must not exist yet. False with `error` otherwise.
    bool create(const juce::File& file, juce::String& error);
    // Starts the stream: stereo, `bitsPerSample` 16 or 24.
    bool begin(double sampleRate, int bitsPerSample, juce::String& error);
    bool isStarted() const { return encoder != nullptr; }
    // Interleaved stereo floats, clipped to full scale.
    bool write(const float* frames, size_t count, juce::String& error);
    // What was written is on the disk.
    void sync();
    // The last frames, the header's length and checksum, and the file closed.
    bool finish(juce::String& error);

    uint64_t framesWritten() const { return written; }

private:
    friend struct FlacCallbacks;
    bool writeAll(const uint8_t* bytes, size_t count);

    int fd = -1;
    void* encoder = nullptr;  // FLAC__StreamEncoder
    int bits = 24;
    uint64_t written = 0;
    std::vector<int32_t> samples;
    juce::String writeError;
    juce::File target;

    JUCE_DECLARE_NON_COPYABLE(FlacStreamWriter)
};

}  // namespace quorvel
