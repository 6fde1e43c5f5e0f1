#include "analysis/mix_points.h"

#include "analysis/sections.h"

namespace kelvo {

namespace {

// Without an outro the way out leaves this many beats for the blend.
constexpr int kBlendBeats = 32;

}  // namespace

MixPoints find_mix_points(const std::vector<Segment>& segments, int total_beats) {
    MixPoints points;
    if (total_beats <= 0) return points;
    if (!segments.empty() && segments.front().kind == "intro") points.in_beat = segments.front().end_beat;
    if (!segments.empty() && segments.size() > 1 && segments.back().kind == "outro") {
        points.out_beat = segments.back().start_beat;
    } else {
        // The last phrase boundary that leaves a blend's length of music.
        const int room = total_beats - kBlendBeats;
        points.out_beat = room > points.in_beat ? room / kPhraseBeats * kPhraseBeats : total_beats;
    }
    if (points.out_beat <= points.in_beat) points.out_beat = total_beats;
    if (points.out_beat <= points.in_beat) points.in_beat = 0;
    return points;
}

}  // namespace kelvo
