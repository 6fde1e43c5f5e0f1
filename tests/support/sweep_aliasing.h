// A sine sweep to give a sample-rate converter, and a measure of what comes
// out that the sweep cannot explain: the aliases and images a converter lets
// through, heard as tones moving against the sweep.
#pragma once

#include <vector>

namespace kelvo_test {

// A linear sweep, faded in and out over kFadeSeconds so that its ends add no
// clicks of their own.
struct Sweep {
    static constexpr double kFadeSeconds = 0.05;

    double rate;
    double seconds;
    double from_hz;
    double to_hz;
    double amplitude = 0.5;

    double frequency_at(double t) const { return from_hz + (to_hz - from_hz) * t / seconds; }
};

std::vector<float> render(const Sweep& sweep);

// Cuts `converted` (the sweep at `rate`, one channel) into overlapping
// frames and, in each, weighs everything away from the frequencies the sweep
// passes through during that frame (and all of it once the sweep is above
// the output's Nyquist frequency). Gives the loudest such stray content, in dB
// against the sweep's own level in the passband; infinity when no frame of
// the sweep's passband came through.
double loudest_stray_db(const Sweep& sweep, const std::vector<float>& converted, double rate);

}  // namespace kelvo_test
