/*
 * Turns the synced tracks into the service's library JSON and back. Going out, each track becomes
 * one object with a nested calibration object. Coming in, the text is parsed once and each array
 * element is read field by field through type-checked readers, so a mistyped number falls back to
 * its default without losing the track. The member names are spelled out on both sides and have to
 * be changed together.
 */
#include "sync/CloudLibrary.h"
#include "sync/SyncJson.h"

namespace quorvel {

namespace {

bool isNumber(const juce::var& v) { return v.isDouble() || v.isInt() || v.isInt64(); }

double numberOr(const juce::var& v, double fallback) { return isNumber(v) ? static_cast<double>(v) : fallback; }

// A number parsed as a double is not taken, even a whole one: a mixIn of 16.0 keeps the fallback,
// while 16 is read.
int intOr(const juce::var& v, int fallback) { return v.isInt() || v.isInt64() ? static_cast<int>(v) : fallback; }

juce::var calibrationJson(const CloudCalibration& c) {
    auto* o = new juce::DynamicObject();
    o->setProperty("manual", c.manual);
    o->setProperty("first_beat_offset_s", c.firstBeatOffsetSec);
    o->setProperty("bpm_scale", c.bpmScale);
    o->setProperty("nudge_ms", c.nudgeMs);
    o->setProperty("downbeat_beat", c.downbeatBeat);
    return o;
}

juce::var trackJson(const CloudTrack& t) {
    auto* o = new juce::DynamicObject();
    o->setProperty("id", fromUtf8(t.fileName));
    o->setProperty("kind", "local");
    o->setProperty("title", fromUtf8(t.title));
    o->setProperty("artist", fromUtf8(t.artist));
    o->setProperty("duration", t.duration);
    // An empty var is written as null; when it is read back, numberOr keeps 0.0 and the track
    // stays unmeasured.
    o->setProperty("bpm", t.measured ? juce::var(t.bpm) : juce::var());
    o->setProperty("firstBeat", t.firstBeat);
    o->setProperty("camelot", fromUtf8(t.camelot));
    o->setProperty("loudDb", t.loudDb);
    o->setProperty("mixIn", t.mixIn);
    o->setProperty("mixOut", t.mixOut);
    o->setProperty("fileName", fromUtf8(t.fileName));
    o->setProperty("calibration", calibrationJson(t.calibration));
    return o;
}

CloudCalibration calibrationFrom(const juce::var& c) {
    CloudCalibration out;
    if (!isJsonObject(c)) return out;
    out.manual = c["manual"].isBool() && static_cast<bool>(c["manual"]);
    out.firstBeatOffsetSec = numberOr(c["first_beat_offset_s"], out.firstBeatOffsetSec);
    out.bpmScale = numberOr(c["bpm_scale"], out.bpmScale);
    out.nudgeMs = numberOr(c["nudge_ms"], out.nudgeMs);
    out.downbeatBeat = intOr(c["downbeat_beat"], out.downbeatBeat);
    return out;
}

CloudTrack trackFrom(const juce::var& e) {
    CloudTrack t;
    t.fileName = jsonText(e["fileName"]);
    // An entry without a file name is known by its id, which trackJson fills with the same name.
    if (t.fileName.empty() && e["id"].isString()) t.fileName = jsonText(e["id"]);
    t.title = jsonText(e["title"]);
    t.artist = jsonText(e["artist"]);
    t.camelot = jsonText(e["camelot"]);
    t.duration = numberOr(e["duration"], t.duration);
    t.bpm = numberOr(e["bpm"], t.bpm);
    // Derived, as no such member is sent: a bpm of 128 gives true, while null, a missing member or
    // 0 gives false.
    t.measured = t.bpm > 0.0;
    t.firstBeat = numberOr(e["firstBeat"], t.firstBeat);
    t.loudDb = numberOr(e["loudDb"], t.loudDb);
    t.mixIn = intOr(e["mixIn"], t.mixIn);
    t.mixOut = intOr(e["mixOut"], t.mixOut);
    t.calibration = calibrationFrom(e["calibration"]);
    return t;
}

}  // namespace

juce::String libraryToCloudJson(const std::vector<CloudTrack>& tracks) {
    juce::Array<juce::var> list;
    for (const CloudTrack& t : tracks) list.add(trackJson(t));
    auto* body = new juce::DynamicObject();
    body->setProperty("tracks", list);
    body->setProperty("playlists", juce::Array<juce::var>());
    return toJson(juce::var(body));
}

std::vector<CloudTrack> parseCloudLibrary(const juce::String& text, juce::int64& updatedAt) {
    // Set before parsing, so the caller's old value cannot survive a text that fails to parse.
    updatedAt = 0;
    std::vector<CloudTrack> out;
    const juce::var body = juce::JSON::parse(text);
    if (!isJsonObject(body)) return out;
    updatedAt = jsonInt64(body["updatedAt"]);
    // getArray() is null when tracks is missing or not an array; the time stamp is then still
    // returned, with no tracks.
    if (const juce::Array<juce::var>* tracks = body["tracks"].getArray())
        for (const juce::var& e : *tracks) out.push_back(trackFrom(e));
    return out;
}

}  // namespace quorvel
