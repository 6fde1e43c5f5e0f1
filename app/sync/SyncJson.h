#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace quorvel {

// A value as JSON text that any strict reader takes. JUCE 7 writes the bell
// character as "\a", which is no JSON escape: the service would refuse a
// whole library for one such title.
juce::String toJson(const juce::var& value, bool allOnOneLine = false);

// A value as a JSON string literal, quotes, backslashes and control
// characters escaped.
std::string jsonStr(const std::string& utf8);

// {"key":value,...} with no spaces; each value is already JSON.
std::string buildJson(std::initializer_list<std::pair<const char*, std::string>> members);

// A JSON object; JUCE's var counts an array as an object too.
inline bool isJsonObject(const juce::var& v) { return v.getDynamicObject() != nullptr; }

// A number as the service sends integers (time stamps, expiries): integers
// as they are, other numbers truncated toward zero, anything else 0. A
// number no 64-bit integer can hold (1e300, infinity, NaN) is refused like a
// wrong type: converting it would be undefined.
juce::int64 jsonInt64(const juce::var& v);

// Any JSON value as UTF-8 text (empty when absent).
inline std::string jsonText(const juce::var& v) { return v.toString().toStdString(); }

// UTF-8 bytes as JUCE text; a plain char pointer would be read as ASCII.
inline juce::String fromUtf8(const std::string& s) {
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

}  // namespace quorvel
