// The player's state record as the C interface hands it out, read with the
// engine's own JSON reader. Others read the record's layout as a file format,
// so reading fails on a missing, misplaced, mistyped or extra member as well
// as on text that is not JSON.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kelvo/json.h"
#include "kelvo/kelvo.h"

namespace kelvo_capi_test {

struct StateRecord {
    std::string current;
    std::string next;
    double queue_pos = 0;
    double queue_len = 0;
    double buffered_ahead_sec = 0;
    double transitions_rendered = 0;
    std::string last_transition;
    double last_window_beats = 0;
    bool finished = false;
    double max_pull_ms = 0;
    double master_bpm = 0;
    double leg_start_frame = 0;
    double leg_start_beat = 0;
    double beat = 0;
    double beat_frame = 0;
    double window_frames = 0;
    std::vector<int> needs;  // track indices, soonest first
    double missing_audio = 0;
};

// Fills `out` from `text`, or says in `error` what is wrong with it.
inline bool parse_state_record(const std::string& text, StateRecord& out, std::string& error) {
    // Members in the record's order, each with the one field it fills; the
    // field's type is the kind the member must have.
    struct Member {
        const char* key;
        std::string StateRecord::*text;
        double StateRecord::*number;
        bool StateRecord::*flag;
        std::vector<int> StateRecord::*list = nullptr;  // of whole numbers
    };
    static const Member members[] = {
        {"current", &StateRecord::current, nullptr, nullptr},
        {"next", &StateRecord::next, nullptr, nullptr},
        {"queue_pos", nullptr, &StateRecord::queue_pos, nullptr},
        {"queue_len", nullptr, &StateRecord::queue_len, nullptr},
        {"buffered_ahead_sec", nullptr, &StateRecord::buffered_ahead_sec, nullptr},
        {"transitions_rendered", nullptr, &StateRecord::transitions_rendered, nullptr},
        {"last_transition", &StateRecord::last_transition, nullptr, nullptr},
        {"last_window_beats", nullptr, &StateRecord::last_window_beats, nullptr},
        {"finished", nullptr, nullptr, &StateRecord::finished},
        {"max_pull_ms", nullptr, &StateRecord::max_pull_ms, nullptr},
        {"master_bpm", nullptr, &StateRecord::master_bpm, nullptr},
        {"leg_start_frame", nullptr, &StateRecord::leg_start_frame, nullptr},
        {"leg_start_beat", nullptr, &StateRecord::leg_start_beat, nullptr},
        {"beat", nullptr, &StateRecord::beat, nullptr},
        {"beat_frame", nullptr, &StateRecord::beat_frame, nullptr},
        {"window_frames", nullptr, &StateRecord::window_frames, nullptr},
        {"needs", nullptr, nullptr, nullptr, &StateRecord::needs},
        {"missing_audio", nullptr, &StateRecord::missing_audio, nullptr},
    };
    constexpr size_t kMembers = sizeof members / sizeof members[0];

    kelvo::Json record;
    if (!kelvo::json_parse(text, record, error)) return false;
    if (!record.is_object()) {
        error = "not an object";
        return false;
    }
    if (record.members.size() != kMembers) {
        error = std::to_string(record.members.size()) + " members, not " + std::to_string(kMembers);
        return false;
    }
    for (size_t i = 0; i < kMembers; ++i) {
        const Member& m = members[i];
        const auto& [key, value] = record.members[i];
        if (key != m.key) {
            error = "member " + std::to_string(i) + " is \"" + key + "\", not \"" + m.key + "\"";
            return false;
        }
        const kelvo::Json::Kind kind = m.text != nullptr     ? kelvo::Json::Kind::String
                                       : m.number != nullptr ? kelvo::Json::Kind::Number
                                       : m.list != nullptr   ? kelvo::Json::Kind::Array
                                                             : kelvo::Json::Kind::Bool;
        if (value.kind != kind) {
            error = "\"" + key + "\" is of the wrong kind";
            return false;
        }
        if (m.text != nullptr) {
            out.*m.text = value.str;
        } else if (m.number != nullptr) {
            out.*m.number = value.number;
        } else if (m.list != nullptr) {
            (out.*m.list).clear();
            for (const kelvo::Json& item : value.items) {
                if (item.kind != kelvo::Json::Kind::Number || item.number != static_cast<int>(item.number)) {
                    error = "\"" + key + "\" holds something other than whole numbers";
                    return false;
                }
                (out.*m.list).push_back(static_cast<int>(item.number));
            }
        } else {
            out.*m.flag = value.boolean;
        }
    }
    return true;
}

// The record through a buffer of the size the application uses; empty when
// it does not fit.
inline std::string state_text(KelvoPlayer* p) {
    char buf[1600];
    const int n = kelvo_state_json(p, buf, static_cast<int>(sizeof buf));
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// The record of the heard position, the same way.
inline std::string state_text_at(KelvoPlayer* p, double heard_frame) {
    char buf[1600];
    const int n = kelvo_state_json_at(p, heard_frame, buf, static_cast<int>(sizeof buf));
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

}  // namespace kelvo_capi_test
