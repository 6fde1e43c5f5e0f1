#include "sync/CloudLibrary.h"
#include "sync/SyncJson.h"

namespace quorvel {

namespace {

bool isNumber(const juce::var& v) { return v.isDouble() || v.isInt() || v.isInt64(); }

double numberOr(const juce::var& v, double fallback) { return isNumber(v) ? static_cast<double>(v) : fallback; }

int intOr(const juce::var& v, int fallback) { return v.isInt() || v.isInt64() ? static_cast<int>(v) : fallback; }

juce::var calibrationJson(const kelvo::Calibration& c) {
    auto* o = new juce::DynamicObject();
    o->setProperty("manual", c.manual);
    o->setProperty("first_beat_offset_s", c.first_beat_offset_s);
    o->setProperty("bpm_scale", c.bpm_scale);
    o->setProperty("nudge_ms", c.nudge_ms);
    o->setProperty("downbeat_beat", c.downbeat_beat);
    return o;
}

juce::var trackJson(const TrackMeta& t) {
    auto* o = new juce::DynamicObject();
    o->setProperty("id", fromUtf8(t.fileName));
    o->setProperty("kind", "local");
    o->setProperty("title", fromUtf8(t.title));
    o->setProperty("artist", fromUtf8(t.artist));
    o->setProperty("duration", t.duration);
    o->setProperty("bpm", t.measured ? juce::var(t.bpm) : juce::var());
    o->setProperty("firstBeat", t.firstBeat);
    o->setProperty("camelot", fromUtf8(t.camelot));
    o->setProperty("loudDb", t.loudDb);
    o->setProperty("mixIn", t.mixIn);
    o->setProperty("mixOut", t.mixOut);
    o->setProperty("fileName", fromUtf8(t.fileName));
    o->setProperty("calibration", calibrationJson(t.features.calibration));
    return o;
}

kelvo::Calibration calibrationFrom(const juce::var& c) {
    kelvo::Calibration out;
    if (!isJsonObject(c)) return out;
    out.manual = c["manual"].isBool() && static_cast<bool>(c["manual"]);
    out.first_beat_offset_s = numberOr(c["first_beat_offset_s"], out.first_beat_offset_s);
    out.bpm_scale = numberOr(c["bpm_scale"], out.bpm_scale);
    out.nudge_ms = numberOr(c["nudge_ms"], out.nudge_ms);
    out.downbeat_beat = intOr(c["downbeat_beat"], out.downbeat_beat);
    return out;
}

TrackMeta trackFrom(const juce::var& e) {
    TrackMeta t;
    t.fileName = jsonText(e["fileName"]);
    if (t.fileName.empty() && e["id"].isString()) t.fileName = jsonText(e["id"]);
    t.title = jsonText(e["title"]);
    t.artist = jsonText(e["artist"]);
    t.camelot = jsonText(e["camelot"]);
    t.duration = numberOr(e["duration"], 0.0);
    t.bpm = numberOr(e["bpm"], 0.0);
    t.firstBeat = numberOr(e["firstBeat"], 0.0);
    t.loudDb = numberOr(e["loudDb"], -99.0);
    t.mixIn = intOr(e["mixIn"], 0);
    t.mixOut = intOr(e["mixOut"], 0);
    t.measured = t.bpm > 0.0;
    t.missing = true;

    kelvo::TrackFeatures& f = t.features;
    f.path = t.fileName;
    f.title = t.title;
    f.artist = t.artist;
    f.duration_s = t.duration;
    f.bpm = t.bpm;
    f.first_beat_s = t.firstBeat;
    f.camelot = t.camelot;
    f.loudness_db = t.loudDb;
    f.mix_in_beat = t.mixIn;
    f.mix_out_beat = t.mixOut;
    f.has_bpm = t.measured;
    f.analyser_version = t.measured ? 2 : 0;
    f.source = "local";
    f.calibration = calibrationFrom(e["calibration"]);
    return t;
}

}  // namespace

juce::String libraryToCloudJson(const std::vector<TrackMeta>& tracks) {
    juce::Array<juce::var> list;
    for (const TrackMeta& t : tracks) list.add(trackJson(t));
    auto* body = new juce::DynamicObject();
    body->setProperty("tracks", list);
    body->setProperty("playlists", juce::Array<juce::var>());
    return toJson(juce::var(body));
}

std::vector<TrackMeta> parseCloudLibrary(const juce::String& text, juce::int64& updatedAt) {
    updatedAt = 0;
    std::vector<TrackMeta> out;
    const juce::var body = juce::JSON::parse(text);
    if (!isJsonObject(body)) return out;
    updatedAt = jsonInt64(body["updatedAt"]);
    if (const juce::Array<juce::var>* tracks = body["tracks"].getArray())
        for (const juce::var& e : *tracks) out.push_back(trackFrom(e));
    return out;
}

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace quorvel
