/*
 * Converts the mix settings to the service's JSON and merges a fetched object back member by
 * member, so one unusable member costs only itself. Both directions share the same five keys,
 * which must change together.
 */
#include "sync/CloudSettings.h"
#include "sync/SyncJson.h"

namespace quorvel {

namespace {

// The beat counts the settings panel offers; a count outside them is as
// unusable as one of the wrong type.
constexpr int kFewestBeats = 2;
constexpr int kMostBeats = 32;

// The type is tested first because a var would also convert a double or text. Comparing as 64-bit
// keeps 4294967300 from being narrowed to 4 and accepted.
bool usableBeats(const juce::var& v) {
    return (v.isInt() || v.isInt64()) && static_cast<juce::int64>(v) >= kFewestBeats &&
           static_cast<juce::int64>(v) <= kMostBeats;
}

}  // namespace

juce::String mixSettingsToCloudJson(const MixSettings& s) {
    // Reference-counted: the var made from it below takes ownership and frees it.
    auto* o = new juce::DynamicObject();
    o->setProperty("transitionType", s.transitionType);
    o->setProperty("autoDJ", s.autoDJ);
    o->setProperty("pitchLock", s.pitchLock);
    o->setProperty("preBeats", s.preBeats);
    o->setProperty("postBeats", s.postBeats);
    return juce::JSON::toString(juce::var(o), false, 15);
}

MixSettings mixSettingsFromCloud(MixSettings s, const juce::var& cloud) {
    if (!isJsonObject(cloud)) return s;
    if (cloud["transitionType"].isString()) s.transitionType = cloud["transitionType"].toString();
    if (cloud["autoDJ"].isBool()) s.autoDJ = cloud["autoDJ"];
    if (cloud["pitchLock"].isBool()) s.pitchLock = cloud["pitchLock"];
    if (usableBeats(cloud["preBeats"])) s.preBeats = cloud["preBeats"];
    if (usableBeats(cloud["postBeats"])) s.postBeats = cloud["postBeats"];
    return s;
}

}  // namespace quorvel
