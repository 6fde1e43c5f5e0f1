/*
 * Converts six of the mix settings to the cloud's JSON and back. Reading starts from the current
 * settings and replaces them member by member, each through a helper that checks type and range
 * before it writes. Settings the JSON does not carry, such as tempoFollows, therefore keep their
 * current values.
 */
#include "controller/CloudSettings.h"
#include "sync/SyncJson.h"

namespace quorvel {

namespace {

// A whole number the engine takes (a beat count, a loudness target), into
// `target`; false when it is not one.
bool takeWhole(const juce::var& v, bool (*inRange)(juce::int64), int& target) {
    // The range is checked at 64 bits, before narrowing: 4294967304 cast to int first would
    // typically turn into 8. A double such as 16.0 is refused too.
    if (!(v.isInt() || v.isInt64()) || !inRange(static_cast<juce::int64>(v))) return false;
    target = static_cast<int>(static_cast<juce::int64>(v));
    return true;
}

bool takeFlag(const juce::var& v, bool& target) {
    if (!v.isBool()) return false;
    target = static_cast<bool>(v);
    return true;
}

bool takeTransitionType(const juce::var& v, juce::String& target) {
    if (!v.isString() || !isTransitionType(v.toString())) return false;
    target = v.toString();
    return true;
}

}  // namespace

juce::String mixSettingsToCloudJson(const MixSettings& s) {
    // The var made from it below takes shared ownership and frees it.
    auto* o = new juce::DynamicObject();
    o->setProperty("transitionType", s.transitionType);
    o->setProperty("autoDJ", s.autoDJ);
    o->setProperty("pitchLock", s.pitchLock);
    o->setProperty("preBeats", s.preBeats);
    o->setProperty("postBeats", s.postBeats);
    o->setProperty("loudnessTarget", s.loudnessTarget);
    return toJson(juce::var(o));
}

CloudSettingsRead readCloudSettings(MixSettings current, const juce::var& cloud) {
    CloudSettingsRead read{current, false};
    // Anything but an object leaves the settings unchanged and does not count as a refusal.
    if (!isJsonObject(cloud)) return read;
    MixSettings& s = read.settings;
    // An absent member (or null) keeps the current value and refuses nothing.
    const auto present = [&cloud](const char* member) { return !cloud[member].isVoid(); };
    // &= does not short-circuit, so a refused member does not stop later ones: with autoDJ "yes"
    // and a valid preBeats, preBeats is taken, autoDJ stays and refusedSome is true.
    bool took = true;
    if (present("transitionType")) took &= takeTransitionType(cloud["transitionType"], s.transitionType);
    if (present("autoDJ")) took &= takeFlag(cloud["autoDJ"], s.autoDJ);
    if (present("pitchLock")) took &= takeFlag(cloud["pitchLock"], s.pitchLock);
    if (present("preBeats")) took &= takeWhole(cloud["preBeats"], isPreBeats, s.preBeats);
    if (present("postBeats")) took &= takeWhole(cloud["postBeats"], isPostBeats, s.postBeats);
    if (present("loudnessTarget")) took &= takeWhole(cloud["loudnessTarget"], isLoudnessTarget, s.loudnessTarget);
    read.refusedSome = !took;
    return read;
}

}  // namespace quorvel
