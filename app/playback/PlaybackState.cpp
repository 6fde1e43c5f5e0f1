/*
 * Turns the engine's JSON text into a PlaybackState, checking each number's type before converting
 * it. A missing or mistyped number becomes the struct's default, not the value `out` held before.
 * Fields outside the record, such as currentId and heardFrame, stay as the caller had them.
 */
#include "playback/PlaybackState.h"

namespace quorvel {

namespace {

// Doubles are cut toward zero, so 7.9 gives 7; strings, booleans and absent keys give the
// fallback.
int toInt(const juce::var& v, int fallback) {
    if (v.isInt()) return static_cast<int>(v);
    if (v.isInt64() || v.isDouble()) return static_cast<int>(static_cast<double>(v));
    return fallback;
}

// Takes no fallback because 0.0 is the default of each field it fills.
double toDouble(const juce::var& v) {
    if (v.isDouble()) return static_cast<double>(v);
    if (v.isInt64()) return static_cast<double>(static_cast<juce::int64>(v));
    if (v.isInt()) return static_cast<double>(static_cast<int>(v));
    return 0.0;
}

}  // namespace

bool PlaybackState::parse(const juce::String& json, PlaybackState& out) {
    const juce::var parsed = juce::JSON::parse(json);
    const juce::DynamicObject* object = parsed.getDynamicObject();
    // Returning before the first write leaves `out` unchanged on failure.
    if (object == nullptr) return false;
    auto get = [object](const char* key) { return object->getProperty(juce::Identifier(key)); };
    const PlaybackState defaults;
    out.current = get("current").toString();
    out.next = get("next").toString();
    out.queuePos = toInt(get("queue_pos"), defaults.queuePos);
    out.queueLen = toInt(get("queue_len"), defaults.queueLen);
    out.bufferedAheadSec = toDouble(get("buffered_ahead_sec"));
    out.transitionsRendered = toInt(get("transitions_rendered"), defaults.transitionsRendered);
    out.lastTransition = get("last_transition").toString();
    out.lastWindowBeats = toInt(get("last_window_beats"), defaults.lastWindowBeats);
    out.maxPullMs = toDouble(get("max_pull_ms"));
    out.finished = static_cast<bool>(get("finished"));
    out.masterBpm = toDouble(get("master_bpm"));
    // Frame numbers pass through a double, which is exact for whole numbers up to 2^53.
    out.legStartFrame = static_cast<juce::int64>(toDouble(get("leg_start_frame")));
    out.legStartBeat = toInt(get("leg_start_beat"), defaults.legStartBeat);
    out.beat = toInt(get("beat"), defaults.beat);
    out.beatFrame = static_cast<juce::int64>(toDouble(get("beat_frame")));
    out.windowFrames = static_cast<juce::int64>(toDouble(get("window_frames")));
    out.missingAudio = toInt(get("missing_audio"), defaults.missingAudio);
    return true;
}

}  // namespace quorvel
