#pragma once

#include "playback/MixPlayback.h"
#include "settings/MixSettings.h"

namespace quorvel {

// The mix settings in force: kept here and given to the playback, whoever
// changes them (the settings panel, the settings file at start, a fetched
// cloud record). Message thread.
class ActiveMixSettings {
public:
    // `playback` must outlive this object.
    explicit ActiveMixSettings(MixPlayback& playback);

    const MixSettings& get() const { return settings; }
    // Kept either way. False with `error` when the player there refuses the
    // transition preference: it keeps its own choice.
    bool set(const MixSettings& changed, juce::String& error);

    static MixPlayback::Preferences preferencesOf(const MixSettings& settings);

private:
    MixPlayback& playback;
    MixSettings settings;
};

}  // namespace quorvel
