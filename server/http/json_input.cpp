#include "http/json_input.h"

namespace quorvel::sync {
namespace {

// Deepest bracket nesting outside strings; stops counting once past the limit.
bool nestingWithinLimit(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxJsonDepth) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

template <typename Json>
bool parseObject(const std::string& text, Json& body, std::string& error) {
    if (text.empty()) {
        error = "the request needs a JSON object body";
        return false;
    }
    if (!nestingWithinLimit(text)) {
        error = "the JSON body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }
    body = Json::parse(text, nullptr, false);
    if (body.is_discarded()) {
        error = "the body is not valid JSON";
        return false;
    }
    if (!body.is_object()) {
        error = "the body must be a JSON object";
        return false;
    }
    return true;
}

}  // namespace

bool parseObjectBody(const std::string& text, nlohmann::json& body, std::string& error) {
    return parseObject(text, body, error);
}

bool parseObjectBody(const std::string& text, nlohmann::ordered_json& body, std::string& error) {
    return parseObject(text, body, error);
}

bool readText(const nlohmann::json& body, const char* key, bool required, std::string& value, std::string& error) {
    value.clear();
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        if (!required) return true;
        error = std::string("\"") + key + "\" is required";
        return false;
    }
    if (!it->is_string()) {
        error = std::string("\"") + key + "\" must be a string";
        return false;
    }
    value = it->get<std::string>();
    if (required && value.empty()) {
        error = std::string("\"") + key + "\" must not be empty";
        return false;
    }
    return true;
}

}  // namespace quorvel::sync
