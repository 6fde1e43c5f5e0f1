/*
 * Holds the current mix settings and passes the playback its share of them, converted to the
 * playback's own types.
 */
#include "controller/ActiveMixSettings.h"

namespace quorvel {

ActiveMixSettings::ActiveMixSettings(MixPlayback& playback_) : playback(playback_) {}

bool ActiveMixSettings::set(const MixSettings& changed, juce::String& error) {
    // Stored before the playback is asked, so get() returns the new values even after a refusal.
    settings = changed;
    return playback.setPreferences(preferencesOf(settings), error);
}

MixPlayback::Preferences ActiveMixSettings::preferencesOf(const MixSettings& s) {
    MixPlayback::Preferences p;
    p.autoDj = s.autoDJ;
    p.energyDirection = s.energyDirection.toStdString();
    p.matchLoudness = s.matchLoudness;
    p.loudnessTarget = s.loudnessTarget;
    p.tempoFollows = s.tempoFollows;
    p.transitionType = s.transitionType.toStdString();
    p.preBeats = s.preBeats;
    p.postBeats = s.postBeats;
    return p;
}

}  // namespace quorvel
