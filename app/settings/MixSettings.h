#pragma once

#include <juce_core/juce_core.h>

#include <iterator>

namespace quorvel {

// What the engine's transition preference takes (kelvo_set_transition_preference):
// the settings panel offers exactly this, and a synced record outside it is
// not adopted. A chop and a spinback work on the two beats before the window.
constexpr int kFewestPreBeats = 2;
constexpr int kFewestPostBeats = 0;
constexpr int kMostTransitionBeats = 32;
// The engine's transition kinds by name; "structure" lets it choose per pair.
constexpr const char* kTransitionTypes[] = {"beatmatched", "lowend",  "echo",     "chop",     "spinback",
                                            "brake",       "hardcut", "purefade", "structure"};
constexpr int kTransitionTypeCount = static_cast<int>(std::size(kTransitionTypes));

inline bool isTransitionType(const juce::String& name) {
    for (const char* known : kTransitionTypes)
        if (name == known) return true;
    return false;
}
inline bool isPreBeats(juce::int64 n) { return n >= kFewestPreBeats && n <= kMostTransitionBeats; }
inline bool isPostBeats(juce::int64 n) { return n >= kFewestPostBeats && n <= kMostTransitionBeats; }
// Where auto-DJ takes the mix's energy (kelvo_set_auto_dj_energy): toward
// tracks like the last, higher pick by pick, or lower.
constexpr const char* kEnergyDirections[] = {"keep", "build", "wind_down"};
inline bool isEnergyDirection(const juce::String& name) {
    for (const char* known : kEnergyDirections)
        if (name == known) return true;
    return false;
}
// The loudness targets the engine takes (kelvo_set_loudness_target), in whole
// LUFS; -14 matches what music services play at.
constexpr int kDefaultLoudnessTarget = -14;
constexpr int kLowestLoudnessTarget = -30;
constexpr int kHighestLoudnessTarget = -6;
inline bool isLoudnessTarget(juce::int64 n) { return n >= kLowestLoudnessTarget && n <= kHighestLoudnessTarget; }

// The user's mix preferences. All but pitchLock change what playback does:
// the transition kind ("structure" leaves it to the engine) and the beats
// before and after the window from the next transition on, matchLoudness
// loudnessTarget and tempoFollows from the next player built.
struct MixSettings {
    juce::String transitionType = "structure";
    bool autoDJ = false;
    juce::String energyDirection = "keep";  // one of kEnergyDirections
    bool pitchLock = true;
    int preBeats = 6;
    int postBeats = 6;
    bool matchLoudness = true;                    // every track brought to one level from its analysis
    int loudnessTarget = kDefaultLoudnessTarget;  // that level, LUFS
    // After each transition the tempo glides to the incoming track's own;
    // off, the whole mix keeps the first track's tempo.
    bool tempoFollows = true;

    bool operator==(const MixSettings& other) const {
        return transitionType == other.transitionType && autoDJ == other.autoDJ &&
               energyDirection == other.energyDirection && pitchLock == other.pitchLock && preBeats == other.preBeats &&
               postBeats == other.postBeats && matchLoudness == other.matchLoudness &&
               loudnessTarget == other.loudnessTarget && tempoFollows == other.tempoFollows;
    }
    bool operator!=(const MixSettings& other) const { return !(*this == other); }
};

}  // namespace quorvel
