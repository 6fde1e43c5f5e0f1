/*
 * Checks parsed JSON against tables of known members and their types, without changing it. Both
 * public checks hand their objects to one table walker, which stops at the first mismatch and
 * writes the member's full path into error. The library check adds what a table cannot say: which
 * members are required, and that each track can be matched to a file.
 */
#include "documents/body_shapes.h"

#include <vector>

namespace quorvel::sync {
namespace {

using Json = nlohmann::ordered_json;

// Number takes whole and fractional values alike, while Integer looks at how the value was
// written: 8 fits, 8.0 does not.
enum class Shape { Text, Number, NumberOrNull, Integer, Boolean, Object };

struct Member {
    const char* key;
    Shape shape;
};

// The order of the rows decides which of several wrong members is reported. None of them is
// required by being listed here.
const std::vector<Member> kTrackMembers = {
    {"id", Shape::Text},
    {"kind", Shape::Text},
    {"title", Shape::Text},
    {"artist", Shape::Text},
    {"duration", Shape::Number},
    {"bpm", Shape::NumberOrNull},
    {"firstBeat", Shape::Number},
    {"camelot", Shape::Text},
    {"loudDb", Shape::Number},
    {"mixIn", Shape::Integer},
    {"mixOut", Shape::Integer},
    {"fileName", Shape::Text},
    {"calibration", Shape::Object},
};

const std::vector<Member> kCalibrationMembers = {
    {"manual", Shape::Boolean},  {"first_beat_offset_s", Shape::Number}, {"bpm_scale", Shape::Number},
    {"nudge_ms", Shape::Number}, {"downbeat_beat", Shape::Integer},
};

const std::vector<Member> kSettingsMembers = {
    {"transitionType", Shape::Text}, {"autoDJ", Shape::Boolean},    {"pitchLock", Shape::Boolean},
    {"preBeats", Shape::Integer},    {"postBeats", Shape::Integer},
};

bool fits(const Json& value, Shape shape) {
    switch (shape) {
        case Shape::Text: return value.is_string();
        case Shape::Number: return value.is_number();
        case Shape::NumberOrNull: return value.is_number() || value.is_null();
        case Shape::Integer: return value.is_number_integer();
        case Shape::Boolean: return value.is_boolean();
        case Shape::Object: return value.is_object();
    }
    return false;
}

const char* describe(Shape shape) {
    switch (shape) {
        case Shape::Text: return "a string";
        case Shape::Number: return "a number";
        case Shape::NumberOrNull: return "a number or null";
        case Shape::Integer: return "an integer";
        case Shape::Boolean: return "true or false";
        case Shape::Object: return "an object";
    }
    return "";
}

// Passes over members that are absent, and never looks at those the table lacks. The caller must
// have made sure that object is a JSON object: on another type find yields end, and every member
// would count as absent.
bool checkMembers(const Json& object, const std::vector<Member>& members, const std::string& where,
                  std::string& error) {
    for (const Member& member : members) {
        auto it = object.find(member.key);
        if (it == object.end() || fits(*it, member.shape)) continue;
        error = where + member.key + " must be " + describe(member.shape);
        return false;
    }
    return true;
}

// An empty or missing "fileName" does not fail the track as long as "id" is a non-empty string.
bool namesAFile(const Json& track) {
    for (const char* key : {"fileName", "id"}) {
        auto it = track.find(key);
        if (it != track.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) return true;
    }
    return false;
}

}  // namespace

bool checkLibraryBody(const Json& body, std::string& error) {
    auto tracks = body.find("tracks");
    // A body that is not an object ends here too, since find then yields end.
    if (tracks == body.end() || !tracks->is_array()) {
        error = "the library needs a \"tracks\" array";
        return false;
    }
    auto playlists = body.find("playlists");
    if (playlists != body.end() && !playlists->is_array()) {
        error = "\"playlists\" must be an array";
        return false;
    }
    for (size_t i = 0; i < tracks->size(); ++i) {
        const Json& track = (*tracks)[i];
        const std::string where = "tracks[" + std::to_string(i) + "].";
        if (!track.is_object()) {
            error = "tracks[" + std::to_string(i) + "] must be an object";
            return false;
        }
        if (!checkMembers(track, kTrackMembers, where, error)) return false;
        if (!namesAFile(track)) {
            error = "tracks[" + std::to_string(i) + "] needs a \"fileName\" or an \"id\"";
            return false;
        }
        // checkMembers has already proved a present calibration to be an object, so its members
        // can be looked up. A wrong one is named in full, e.g. "tracks[2].calibration.bpm_scale
        // must be a number".
        auto calibration = track.find("calibration");
        if (calibration != track.end() &&
            !checkMembers(*calibration, kCalibrationMembers, where + "calibration.", error))
            return false;
    }
    return true;
}

bool checkSettingsBody(const Json& settings, std::string& error) {
    // Needed before checkMembers, which would let a string or an array through as having no known
    // members.
    if (!settings.is_object()) {
        error = "\"settings\" must be an object";
        return false;
    }
    return checkMembers(settings, kSettingsMembers, "settings.", error);
}

}  // namespace quorvel::sync
