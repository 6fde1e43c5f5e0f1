#include "sync/SyncJson.h"

#include <juce_core/juce_core.h>

namespace quorvel {

juce::String toJson(const juce::var& value, bool allOnOneLine) {
    const juce::String juceText = juce::JSON::toString(value, allOnOneLine, 15);
    if (!juceText.contains("\\a")) return juceText;
    // Outside strings a backslash never occurs; inside, each escape is a
    // backslash and the character after it, so pairs are taken whole.
    juce::String out;
    for (auto p = juceText.getCharPointer(); !p.isEmpty();) {
        const juce::juce_wchar c = p.getAndAdvance();
        if (c != '\\' || p.isEmpty()) {
            out += juce::String::charToString(c);
            continue;
        }
        const juce::juce_wchar escaped = p.getAndAdvance();
        out += escaped == 'a' ? juce::String("\\u0007") : "\\" + juce::String::charToString(escaped);
    }
    return out;
}

std::string jsonStr(const std::string& utf8) { return toJson(juce::var(fromUtf8(utf8)), true).toStdString(); }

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
