// Tempo change without pitch change, behind one interface with two
// implementations: the engine's own phase vocoder and a Rubber Band adapter.
// `rate` is input frames consumed per output frame throughout.
// Threads: one stretcher is driven by one thread at a time (the player's,
// through a leg); stretchers share no state, so each may be on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo {

enum class StretcherKind : int { PhaseVocoder = 0, RubberBand = 1 };

// The rates a stretcher takes. Beyond a factor of four either way the sound
// is no longer the track, and near zero a stretch never ends.
constexpr double kMinStretchRate = 0.25;
constexpr double kMaxStretchRate = 4.0;
inline bool stretch_rate_in_bounds(double rate) { return rate >= kMinStretchRate && rate <= kMaxStretchRate; }

class TimeStretcher {
public:
    virtual ~TimeStretcher() = default;

    // Takes effect from the next step. A rate out of bounds (or not a
    // number) is refused: the rate in force stays.
    virtual void set_rate(double rate) = 0;
    virtual double rate() const = 0;
    // Copies the interleaved input and resets every position and buffer.
    virtual void set_input(const float* data, size_t frames) = 0;
    // As set_input, but reads the caller's frames in place: they must stay
    // unchanged and alive while the stretcher is used. A track's whole audio
    // can then be one continuous stretch without a copy of it.
    virtual void set_input_view(const float* data, size_t frames) = 0;
    // Stepping stops once this many output frames exist; 0 means no limit.
    virtual void set_target_output_frames(size_t frames) = 0;
    // Produces the next piece of output; false when nothing more will come.
    virtual bool step() = 0;
    virtual double read_pos_frames() const = 0;
    virtual size_t write_pos_frames() const = 0;

    // Where the last step's input landed: an input frame x inside
    // [last_frame0(), last_frame0() + 2048) appears at output frame
    // (x - last_frame0()) * last_input_to_output_scale() + last_write_before().
    virtual int64_t last_frame0() const = 0;
    virtual size_t last_write_before() const = 0;
    virtual double last_input_to_output_scale() const = 0;

    // Moves the read position by a signed number of input frames.
    virtual void adjust_read_pos(double delta_frames) = 0;
    // Valid after finish().
    virtual const std::vector<float>& output() const = 0;
    virtual void finish() = 0;
    // Appends the output frames no later step can change and that were not
    // taken before (up to the target, if one is set) to `out`, and forgets
    // them: a stretch of any length keeps a bounded buffer. finish() then
    // covers only what was not taken. Returns the frames appended.
    virtual size_t take_output(std::vector<float>& out) = 0;
};

// Kind 1 gives the Rubber Band adapter, any other value the phase vocoder.
std::unique_ptr<TimeStretcher> make_stretcher(StretcherKind kind, int channels, double sample_rate);

// Engine generation of the Rubber Band library with the adapter's options
// (3 for the finer engine).
int rb_engine_version();

}  // namespace kelvo
