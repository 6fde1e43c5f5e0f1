#include "http/json_input.h"

namespace quorvel::sync {
namespace {

// What a body would cost to parse, estimated from its text in one pass, so
// that a body of millions of tiny values ("[{},{},...]", whose parse takes
// some twenty times its size) is refused before it is parsed. The weights
// are the sizes of nlohmann::json's nodes with the allocator's overhead,
// rounded up: a container, an object member, an array element, a string.
struct TextCost {
    bool tooDeep = false;
    size_t parseBytes = 0;
};

TextCost costOf(const std::string& text) {
    TextCost cost;
    int depth = 0;
    uint64_t inArray = 0;  // bit d: the container at depth d is an array
    bool inString = false;
    bool arrayOpened = false;
    size_t containers = 0, members = 0, elements = 0, strings = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        // The first value in an array is an element like those after commas.
        if (arrayOpened && c != ']') ++elements;
        arrayOpened = false;
        if (c == '"') {
            inString = true;
            ++strings;
        } else if (c == '{' || c == '[') {
            ++containers;
            if (++depth > kMaxJsonDepth) {
                cost.tooDeep = true;
                return cost;
            }
            const uint64_t bit = uint64_t{1} << depth;
            inArray = c == '[' ? inArray | bit : inArray & ~bit;
            arrayOpened = c == '[';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ':') {
            ++members;
        } else if (c == ',' && depth > 0 && (inArray >> depth & 1) != 0) {
            ++elements;
        }
    }
    // Every key is a string the member's weight covers; what is left are
    // string values. Their characters count in the text's size already.
    const size_t stringValues = strings > members ? strings - members : 0;
    cost.parseBytes = containers * 48 + members * 96 + elements * 32 + stringValues * 48;
    return cost;
}

// A parse may take this many times the body's size, beyond the allowance.
constexpr size_t kParseBytesPerTextByte = 8;
constexpr size_t kParseAllowance = 16 * 1024 * 1024;

template <typename Json>
bool parseObject(const std::string& text, Json& body, std::string& error) {
    if (text.empty()) {
        error = "the request needs a JSON object body";
        return false;
    }
    const TextCost cost = costOf(text);
    if (cost.tooDeep) {
        error = "the JSON body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }
    if (cost.parseBytes > kParseAllowance && cost.parseBytes > kParseBytesPerTextByte * text.size()) {
        error = "the JSON body holds too many small values to be read within the service's memory bound";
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
