#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvel::sync {

// Request bodies nest no deeper than this; deeper JSON is refused before it
// is parsed, so no input can exhaust the stack when a value is written back.
constexpr int kMaxJsonDepth = 32;

// The body as a JSON object, or false with a message for empty text, bad
// JSON, too deep a nesting, any other top-level value, or text whose parse
// would take more than 8 times its size in memory (beyond 16 MiB).
bool parseObjectBody(const std::string& text, nlohmann::json& body, std::string& error);
// The same keeping the members in the order they came (stored bodies).
bool parseObjectBody(const std::string& text, nlohmann::ordered_json& body, std::string& error);

// A member that must be a string when present; `required` also refuses a
// missing or empty one. The message names the key.
bool readText(const nlohmann::json& body, const char* key, bool required, std::string& value, std::string& error);

}  // namespace quorvel::sync
