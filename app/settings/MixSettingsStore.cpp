/*
 * Carries a MixSettings record to and from the settings file key by key, with reader and writer
 * agreeing on each key name and text form, so a field added to one needs its match in the other to
 * survive a restart.
 */
#include "settings/MixSettingsStore.h"

namespace quorvel {

MixSettings readMixSettings(const juce::PropertiesFile& file) {
    // Each getter falls back on the field's present value, so the struct's initialisers are the
    // defaults: with no mix/preBeats stored it stays 6, with "8" it becomes 8.
    MixSettings s;
    s.transitionType = file.getValue("mix/transitionType", s.transitionType);
    s.autoDJ = file.getBoolValue("mix/autoDJ", s.autoDJ);
    // A hand-edited name the engine does not know keeps the default.
    if (const juce::String direction = file.getValue("mix/energyDirection", s.energyDirection);
        isEnergyDirection(direction))
        s.energyDirection = direction;
    s.pitchLock = file.getBoolValue("mix/pitchLock", s.pitchLock);
    s.preBeats = file.getIntValue("mix/preBeats", s.preBeats);
    s.postBeats = file.getIntValue("mix/postBeats", s.postBeats);
    s.matchLoudness = file.getBoolValue("mix/matchLoudness", s.matchLoudness);
    s.loudnessTarget = file.getIntValue("mix/loudnessTarget", s.loudnessTarget);
    s.tempoFollows = file.getBoolValue("mix/tempoFollows", s.tempoFollows);
    return s;
}

void writeMixSettings(juce::PropertiesFile& file, const MixSettings& s) {
    file.setValue("mix/transitionType", s.transitionType);
    file.setValue("mix/autoDJ", s.autoDJ ? "1" : "0");
    file.setValue("mix/energyDirection", s.energyDirection);
    file.setValue("mix/pitchLock", s.pitchLock ? "1" : "0");
    file.setValue("mix/preBeats", juce::String(s.preBeats));
    file.setValue("mix/postBeats", juce::String(s.postBeats));
    file.setValue("mix/matchLoudness", s.matchLoudness ? "1" : "0");
    file.setValue("mix/loudnessTarget", juce::String(s.loudnessTarget));
    file.setValue("mix/tempoFollows", s.tempoFollows ? "1" : "0");
    // Also saves whatever else is pending in this shared file, and writes nothing when no change
    // is pending.
    file.saveIfNeeded();
}

}  // namespace quorvel
