#include "sync/SyncJson.h"

#include <juce_core/juce_core.h>

namespace quorvel {

std::string jsonStr(const std::string& utf8) { return juce::JSON::toString(juce::var(fromUtf8(utf8))).toStdString(); }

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
