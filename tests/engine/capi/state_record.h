// The player's state record as the C interface hands it out, read by a small
// strict reader so that tests linking only the shared library can check every
// member: parsing fails on a missing, misplaced, mistyped or extra member.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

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
};

namespace detail {

class FlatObjectReader {
public:
    explicit FlatObjectReader(const std::string& text) : s_(text) {}

    bool symbol(char c) {
        skip_space();
        if (pos_ >= s_.size() || s_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    bool at_end() {
        skip_space();
        return pos_ == s_.size();
    }

    bool string(std::string& out) {
        if (!symbol('"')) return false;
        out.clear();
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            const char e = s_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!ascii_escape(out)) return false;
                    break;
                default:
                    return false;
            }
        }
        return false;
    }

    bool number(double& out) {
        skip_space();
        const size_t begin = pos_;
        while (pos_ < s_.size() && s_[pos_] != '\0' && std::strchr("+-.0123456789eE", s_[pos_]) != nullptr) ++pos_;
        if (pos_ == begin) return false;
        const std::string digits = s_.substr(begin, pos_ - begin);
        char* end = nullptr;
        out = std::strtod(digits.c_str(), &end);
        return end == digits.c_str() + digits.size();
    }

    bool boolean(bool& out) {
        skip_space();
        for (const bool value : {true, false}) {
            const std::string word = value ? "true" : "false";
            if (s_.compare(pos_, word.size(), word) == 0) {
                pos_ += word.size();
                out = value;
                return true;
            }
        }
        return false;
    }

private:
    void skip_space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    // The record escapes only control characters as \u00XX.
    bool ascii_escape(std::string& out) {
        if (pos_ + 4 > s_.size()) return false;
        char* end = nullptr;
        const std::string hex = s_.substr(pos_, 4);
        const long code = std::strtol(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 4 || code > 0x7f) return false;
        out += static_cast<char>(code);
        pos_ += 4;
        return true;
    }

    const std::string& s_;
    size_t pos_ = 0;
};

}  // namespace detail

// Members in the record's order, each with the one field it fills.
inline bool parse_state_record(const std::string& text, StateRecord& out) {
    struct Member {
        const char* key;
        std::string StateRecord::*text;
        double StateRecord::*number;
        bool StateRecord::*flag;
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
    };
    detail::FlatObjectReader reader(text);
    if (!reader.symbol('{')) return false;
    bool first = true;
    for (const Member& m : members) {
        if (!first && !reader.symbol(',')) return false;
        first = false;
        std::string key;
        if (!reader.string(key) || key != m.key || !reader.symbol(':')) return false;
        const bool read = m.text != nullptr     ? reader.string(out.*m.text)
                          : m.number != nullptr ? reader.number(out.*m.number)
                                                : reader.boolean(out.*m.flag);
        if (!read) return false;
    }
    return reader.symbol('}') && reader.at_end();
}

// The record through a buffer of the size the application uses; empty when
// it does not fit.
inline std::string state_text(KelvoPlayer* p) {
    char buf[1600];
    const int n = kelvo_state_json(p, buf, static_cast<int>(sizeof buf));
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

inline bool read_state(KelvoPlayer* p, StateRecord& out) { return parse_state_record(state_text(p), out); }

}  // namespace kelvo_capi_test
