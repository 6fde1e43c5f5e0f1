#include "sync/SyncJson.h"

#include <juce_core/juce_core.h>

namespace quorvel {

std::string jsonStr(const std::string& utf8) { return juce::JSON::toString(juce::var(fromUtf8(utf8))).toStdString(); }

juce::int64 jsonInt64(const juce::var& v) {
    if (v.isInt() || v.isInt64()) return static_cast<juce::int64>(v);
    if (!v.isDouble()) return 0;
    // Both bounds are exact doubles (-2^63 and 2^63); NaN fails both tests.
    const double d = static_cast<double>(v);
    constexpr double kLowest = -9223372036854775808.0;
    constexpr double kPastHighest = 9223372036854775808.0;
    if (!(d >= kLowest && d < kPastHighest)) return 0;
    return static_cast<juce::int64>(d);
}

std::string buildJson(std::initializer_list<std::pair<const char*, std::string>> members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1) out += ",";
        out += "\"";
        out += key;
        out += "\":";
        out += value;
    }
    return out + "}";
}

}  // namespace quorvel
