// The engine's own JSON value, reader and writer. The writer's number format
// and indentation are part of the engine's file formats.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvo {

struct Json {
    enum class Kind { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string str;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    Json() = default;
    Json(const Json&) = default;
    Json(Json&& other) noexcept;
    Json& operator=(const Json&) = default;
    Json& operator=(Json&& other) noexcept;

    static Json make_bool(bool b);
    static Json make_number(double x);
    static Json make_string(std::string s);
    static Json make_array();
    static Json make_object();

    bool is_null() const { return kind == Kind::Null; }
    bool is_bool() const { return kind == Kind::Bool; }
    bool is_number() const { return kind == Kind::Number; }
    bool is_string() const { return kind == Kind::String; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_object() const { return kind == Kind::Object; }

    // First member with this key, or null when not an Object or absent.
    const Json* find(const std::string& key) const;
    Json* find(const std::string& key);

    // Replaces the first member with this key in place, or appends it.
    // A value that is not an Object becomes an empty Object first.
    void set(const std::string& key, Json value);

    // Negative indent: compact. Otherwise `indent` spaces per level.
    std::string dump(int indent) const;
};

// Deepest nesting of arrays and objects the reader accepts; a deeper text
// fails with "nesting too deep" instead of exhausting the stack.
constexpr int kJsonMaxDepth = 512;

// Strict: an unescaped control character (0x00 to 0x1F) inside a string
// fails with a message naming the byte and its offset in `text`. On failure
// `out` is left as it was; on success `error` is.
bool json_parse(const std::string& text, Json& out, std::string& error);

// As json_parse, but an unescaped control character inside a string is kept
// instead of refused; on success `warning` says how many there were and where
// the first was, or is empty. Only for a file whose loss would cost the user
// more than the character (the library file, which a hand edit or another
// program may have written so); the writer always escapes them.
bool json_parse_keeping_raw_controls(const std::string& text, Json& out, std::string& error, std::string& warning);

}  // namespace kelvo
