#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace quorvel {

// A value as a JSON string literal, quotes, backslashes and control
// characters escaped.
std::string jsonStr(const std::string& utf8);

// {"key":value,...} with no spaces; each value is already JSON.
std::string buildJson(std::initializer_list<std::pair<const char*, std::string>> members);

// A JSON object; JUCE's var counts an array as an object too.
inline bool isJsonObject(const juce::var& v) { return v.getDynamicObject() != nullptr; }

}  // namespace quorvel
