// Prints the planned transition for every consecutive pair of a library file
// (or the seed resource), and the track auto-DJ would pick after each one.
#include <cstdio>
#include <string>
#include <vector>

#include "autodj/ranking.h"
#include "features_file.h"
#include "help_option.h"
#include "mix/planner.h"

namespace {

// Returns the exit status as well as printing, so main can end with it directly: 0 when the text
// goes to standard output, 2 for any other stream.
int usage(std::FILE* to = stderr) {
    std::fprintf(to, "usage: kelvo_plan <library.json> [transition type, default structure]\n");
    return to == stdout ? 0 : 2;
}

// The pointer belongs to a string inside `f`, so it is valid only while that record lives
// unchanged.
const char* label(const kelvo::TrackFeatures& f) { return f.title.empty() ? f.path.c_str() : f.title.c_str(); }

}  // namespace

int main(int argc, char** argv) {
    if (kelvo_tools::asks_for_help(argc, argv)) return usage(stdout);
    if (argc < 2 || argc > 3) return usage();
    kelvo::TransitionType requested = kelvo::TransitionType::Structure;
    // Without a third argument the parse is skipped and Structure stands.
    if (argc == 3 && !kelvo::parse_transition_type(argv[2], requested)) {
        std::fprintf(stderr, "unknown transition type: %s\n", argv[2]);
        return usage();
    }

    std::vector<kelvo::TrackFeatures> tracks;
    std::string error;
    if (!kelvo_tools::load_features_file(argv[1], tracks, error)) {
        std::fprintf(stderr, "kelvo_plan: %s\n", error.c_str());
        return 1;
    }
    std::printf("%zu tracks in %s\n", tracks.size(), argv[1]);
    for (const auto& t : tracks)
        std::printf("  %s  %.2f bpm  key %s  energy %.1f  mix in %d / out %d  %s\n", label(t), t.bpm,
                    t.camelot.empty() ? "-" : t.camelot.c_str(), t.energy, t.mix_in_beat, t.mix_out_beat,
                    t.measured() ? "measured" : "unmeasured");

    const kelvo::PlannerSettings settings;
    // Written as `i + 1 < size` because `size - 1` would wrap round to a huge unsigned value for
    // an empty list. Three tracks give the pairs 0-1 and 1-2; one track or none gives no pair.
    for (size_t i = 0; i + 1 < tracks.size(); ++i) {
        const kelvo::TransitionSpec spec = kelvo::plan_transition(tracks[i], tracks[i + 1], requested, settings);
        std::printf("%s -> %s: %s over %d beats, %s; %s\n", label(tracks[i]), label(tracks[i + 1]),
                    kelvo::transition_type_name(spec.type).c_str(), spec.window_beats,
                    spec.beat_sync ? "beat-synced" : "free-running", spec.reason.c_str());
    }

    // These point into `tracks`, which must not grow from here on. The list holds every record,
    // including the one being followed.
    std::vector<const kelvo::TrackFeatures*> candidates;
    for (const auto& t : tracks) candidates.push_back(&t);
    for (const auto& t : tracks) {
        // Only this track's own artist is passed, so no pick depends on the ones printed before
        // it.
        const auto ranked = kelvo::rank_next(t, candidates, {t.artist}, settings.max_tempo_gap);
        // A track with no ranked successor prints no line; the check must come before front(),
        // which is undefined on an empty vector.
        if (ranked.empty()) continue;
        const kelvo::ScoredCandidate& best = ranked.front();
        std::printf("auto-DJ after %s: %s (score %.1f = tempo %.1f + harmony %.0f + energy %.1f %+.0f artist)\n",
                    label(t), label(*best.candidate), best.score, best.tempo, best.harmony, best.energy,
                    best.artist_penalty);
    }
    return 0;
}
