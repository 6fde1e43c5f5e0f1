/*
 * Holds the JSON value type, a strict recursive-descent reader and a writer. Text goes through
 * `parse_whole`, which runs a `Parser` over it and hands the value out only when the whole text
 * was valid. The reader can also keep raw control characters inside strings and report them as a
 * warning. The writer walks the value recursively and appends to one string, on a single line or
 * indented. Neither direction depends on the process locale for numbers. Object members stay in a
 * list in the order they came, so they are written back in that order.
 */
#include "kelvo/json.h"

#include <locale.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvo {

// ---------------------------------------------------------------- value

Json::Json(Json&& other) noexcept
    : kind(other.kind),
      boolean(other.boolean),
      number(other.number),
      str(std::move(other.str)),
      items(std::move(other.items)),
      members(std::move(other.members)) {
    // A moved-from string or vector has unspecified content and the plain fields keep their old
    // values, so the source is reset by hand. It can then be relied on to be null.
    other.kind = Kind::Null;
    other.boolean = false;
    other.number = 0.0;
    other.str.clear();
    other.items.clear();
    other.members.clear();
}

Json& Json::operator=(Json&& other) noexcept {
    // Self-assignment has to stop here, or the resets below would wipe the value itself.
    if (this == &other) return *this;
    kind = other.kind;
    boolean = other.boolean;
    number = other.number;
    str = std::move(other.str);
    items = std::move(other.items);
    members = std::move(other.members);
    other.kind = Kind::Null;
    other.boolean = false;
    other.number = 0.0;
    other.str.clear();
    other.items.clear();
    other.members.clear();
    return *this;
}

Json Json::make_bool(bool b) {
    Json j;
    j.kind = Kind::Bool;
    j.boolean = b;
    return j;
}

Json Json::make_number(double x) {
    Json j;
    j.kind = Kind::Number;
    j.number = x;
    return j;
}

Json Json::make_string(std::string s) {
    Json j;
    j.kind = Kind::String;
    j.str = std::move(s);
    return j;
}

Json Json::make_array() {
    Json j;
    j.kind = Kind::Array;
    return j;
}

Json Json::make_object() {
    Json j;
    j.kind = Kind::Object;
    return j;
}

// Searches in order, so of duplicate keys in a parsed object the first one is found. The pointer
// leads into `members` and may dangle once a new member is added. A value that is not an object
// simply has no such key.
const Json* Json::find(const std::string& key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

// Casting the const away is allowed because this overload is called on a non-const object.
Json* Json::find(const std::string& key) { return const_cast<Json*>(static_cast<const Json&>(*this).find(key)); }

// Replaces the value of an existing key where it stands and otherwise appends the member at the
// end.
void Json::set(const std::string& key, Json value) {
    // Anything that is not an object is discarded and becomes an empty object first, so a default
    // value can be filled straight away.
    if (kind != Kind::Object) {
        *this = make_object();
    }
    if (Json* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    members.emplace_back(key, std::move(value));
}

// ---------------------------------------------------------------- reader

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The cast matters where `char` is signed: the bytes of a UTF-8 sequence would be negative there
// and would pass as control characters.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Wider than the number grammar on purpose of use: `parse_number` collects the whole run of such
// bytes first and then judges it as one piece.
bool is_number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Spreads the code point over one to four bytes, six bits in each byte after the first. U+00E9
// becomes C3 A9. The caller must not pass a surrogate; the largest value a joined pair can give is
// 0x10FFFF, which fits the last case.
void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_high_surrogate(unsigned cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool is_low_surrogate(unsigned cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns the pointer it was given when there is no digit, which is how the grammar check notices
// a missing fraction or exponent.
const char* skip_digits(const char* p, const char* end) {
    while (p < end && is_digit(*p)) ++p;
    return p;
}

// The number grammar of RFC 8259: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
// over the whole run. strtod alone would take "1.", ".5", "+1" or "01" and
// stop quietly inside "126.0.5".
bool is_json_number(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    if (p == end || !is_digit(*p)) return false;
    // A leading zero is taken alone. In "01" the 1 is then left over and the final comparison with
    // `end` fails.
    p = *p == '0' ? p + 1 : skip_digits(p, end);
    if (p < end && *p == '.') {
        const char* fraction = p + 1;
        p = skip_digits(fraction, end);
        if (p == fraction) return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        const char* exponent = p;
        p = skip_digits(exponent, end);
        if (p == exponent) return false;
    }
    return p == end;
}

// The numeric conversion must not follow the process locale (a host may set
// one with a decimal comma), so it runs against a "C" locale of its own.
locale_t c_locale() {
    // Created on first use, which C++ makes thread-safe for a local static, and kept for the life
    // of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Where the reader met unescaped control characters inside strings, when it
// keeps them instead of failing.
struct RawControls {
    size_t count = 0;
    unsigned char first = 0;
    size_t first_at = 0;
};

std::string hex_byte(unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", c);
    return buf;
}

// A cursor over text that it does not own, so the text, the error string and the control record
// must outlive it. Each parse method starts at `pos_` and on success leaves it just past what it
// read. On failure the position and the partly filled output mean nothing, and `parse_whole`
// throws the output away.
class Parser {
public:
    // With `raw_controls`, an unescaped control character inside a string is
    // kept and counted there; without, it fails the parse.
    Parser(const char* begin, const char* end, std::string* error, RawControls* raw_controls)
        : begin_(begin), pos_(begin), end_(end), error_(error), raw_controls_(raw_controls) {}

    bool parse_value(Json& out, int depth);
    bool parse_string(std::string& out);

    void skip_space() {
        while (pos_ < end_ && is_space(*pos_)) ++pos_;
    }
    bool at_end() const { return pos_ >= end_; }

private:
    bool fail(const char* message) {
        *error_ = message;
        return false;
    }
    bool fail(const std::string& message) {
        *error_ = message;
        return false;
    }
    // RFC 8259 forbids U+0000 to U+001F unescaped inside a string.
    bool take_raw_control();
    bool parse_literal(Json& out);
    bool parse_number(Json& out);
    bool parse_hex4(unsigned& cp);
    // After "\\u": one code point, a surrogate pair joined into one.
    bool parse_unicode_escape(std::string& out);
    // Consumes the opening bracket; `empty` when the closing one follows.
    bool open_container(Json& out, int depth, Json::Kind kind, char close, bool& empty);
    bool parse_array(Json& out, int depth);
    bool parse_object(Json& out, int depth);

    // Kept only to work out byte offsets for the control character reports.
    const char* begin_;
    const char* pos_;
    const char* end_;
    std::string* error_;
    RawControls* raw_controls_;
};

// The first byte after any space decides the type. `depth` counts the containers around the value,
// so an array or object is parsed one level deeper. Bytes that start no other type go to
// `parse_number`, which reports "expected value" for them.
bool Parser::parse_value(Json& out, int depth) {
    skip_space();
    if (at_end()) return fail("unexpected end of input");
    switch (*pos_) {
        case '"': out.kind = Json::Kind::String; return parse_string(out.str);
        case '[': return parse_array(out, depth + 1);
        case '{': return parse_object(out, depth + 1);
        case 't':
        case 'f':
        case 'n': return parse_literal(out);
        default: return parse_number(out);
    }
}

bool Parser::parse_literal(Json& out) {
    static const char* const kWords[] = {"true", "false", "null"};
    // Only the first letter is known at this point, so the whole word is compared after a length
    // check. In "trueX" the word itself is accepted, and the caller then fails on the X.
    const char* word = *pos_ == 't' ? kWords[0] : *pos_ == 'f' ? kWords[1] : kWords[2];
    const size_t len = std::strlen(word);
    if (static_cast<size_t>(end_ - pos_) < len || std::memcmp(pos_, word, len) != 0) return fail("bad literal");
    pos_ += len;
    if (word[0] == 'n') {
        out.kind = Json::Kind::Null;
    } else {
        out.kind = Json::Kind::Bool;
        out.boolean = word[0] == 't';
    }
    return true;
}

bool Parser::parse_number(Json& out) {
    const char* start = pos_;
    const char* stop = pos_;
    while (stop < end_ && is_number_byte(*stop)) ++stop;
    // An empty run means that no number starts here at all, which deserves a different message
    // from a malformed one.
    if (stop == start) return fail("expected value");
    pos_ = stop;
    if (!is_json_number(start, stop)) return fail("bad number");

    // Plain integers of up to 15 digits are exact in a double: skip strtod.
    const char* digits = start + (*start == '-' ? 1 : 0);
    const size_t ndigits = static_cast<size_t>(stop - digits);
    // The count covers every byte after the sign, so 15 of them cannot overflow `v`. For "126.5"
    // the loop stops at the point, `p` does not reach `stop`, and the slower path takes over.
    if (ndigits > 0 && ndigits <= 15) {
        long long v = 0;
        const char* p = digits;
        while (p < stop && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
        if (p == stop) {
            out.kind = Json::Kind::Number;
            // The double is negated rather than the integer, so that "-0" keeps its sign.
            out.number = digits == start ? static_cast<double>(v) : -static_cast<double>(v);
            return true;
        }
    }

    // strtod needs a terminated text; the run is copied so that it cannot
    // read past the run into whatever follows in the input.
    char small[64];
    std::string large;
    const size_t len = static_cast<size_t>(stop - start);
    const char* text;
    // Short numbers use the stack buffer, with one byte left for the terminator. Only a run of 64
    // bytes or more allocates.
    if (len < sizeof small) {
        std::memcpy(small, start, len);
        small[len] = '\0';
        text = small;
    } else {
        large.assign(start, stop);
        text = large.c_str();
    }
    char* parsed_end = nullptr;
    // `strtod_l` sets `errno` on a range error but does not clear it on success, so it must be
    // zeroed first. A number such as 1e999 is refused instead of turning into infinity.
    errno = 0;
    const double value = strtod_l(text, &parsed_end, c_locale());
    if (parsed_end == text || errno == ERANGE) return fail("bad number");
    out.kind = Json::Kind::Number;
    out.number = value;
    return true;
}

// Copies stretches of ordinary bytes in one go and stops only at a quote, a backslash, a control
// character or the end. Object keys are read through here as well. Bytes from 0x80 up are passed
// through without a UTF-8 check.
bool Parser::parse_string(std::string& out) {
    ++pos_;  // opening quote
    out.clear();
    while (true) {
        const char* run = pos_;
        while (pos_ < end_ && *pos_ != '"' && *pos_ != '\\' && !is_control(*pos_)) ++pos_;
        out.append(run, pos_);
        if (at_end()) return fail("unterminated string");
        if (is_control(*pos_)) {
            // Must run before the byte is consumed, because it reads the character and its offset
            // at `pos_`.
            if (!take_raw_control()) return false;
            out += *pos_++;
            continue;
        }
        if (*pos_ == '"') {
            ++pos_;
            return true;
        }
        ++pos_;  // backslash
        // The text may end right after the backslash, so the end is checked again before the next
        // read.
        if (at_end()) return fail("unterminated string");
        const char c = *pos_++;
        switch (c) {
            case '"': out += '"'; break;
            case '/': out += '/'; break;
            case '\\': out += '\\'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
                if (!parse_unicode_escape(out)) return false;
                break;
            default: return fail("bad escape");
        }
    }
}

// Looks at the byte without moving past it. In strict mode it fails with the value and the offset;
// otherwise it counts the byte and `parse_string` keeps it.
bool Parser::take_raw_control() {
    const unsigned char c = static_cast<unsigned char>(*pos_);
    const size_t at = static_cast<size_t>(pos_ - begin_);
    if (raw_controls_ == nullptr)
        return fail("unescaped control character " + hex_byte(c) + " in string at byte " + std::to_string(at));
    if (raw_controls_->count++ == 0) {
        raw_controls_->first = c;
        raw_controls_->first_at = at;
    }
    return true;
}

bool Parser::parse_hex4(unsigned& cp) {
    // Checked up front, so the loop can index four bytes ahead without testing the end each time.
    if (end_ - pos_ < 4) return fail("bad \\u escape");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hex_value(pos_[i]);
        if (h < 0) return fail("bad \\u escape");
        cp = cp * 16 + static_cast<unsigned>(h);
    }
    pos_ += 4;
    return true;
}

// A surrogate half on its own has no UTF-8 form; writing its three bytes
// would hand invalid UTF-8 on to every reader of the value.
bool Parser::parse_unicode_escape(std::string& out) {
    unsigned cp = 0;
    if (!parse_hex4(cp)) return false;
    // A low half may only follow a high one, so meeting it first is already an error.
    if (is_low_surrogate(cp)) return fail("unpaired surrogate in \\u escape");
    if (is_high_surrogate(cp)) {
        if (end_ - pos_ < 2 || pos_[0] != '\\' || pos_[1] != 'u') return fail("unpaired surrogate in \\u escape");
        pos_ += 2;
        unsigned low = 0;
        if (!parse_hex4(low)) return false;
        if (!is_low_surrogate(low)) return fail("unpaired surrogate in \\u escape");
        // Each half carries ten bits. For D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
}

bool Parser::open_container(Json& out, int depth, Json::Kind kind, char close, bool& empty) {
    // The limit guards the call stack, since each nested container means further recursive calls.
    // The outermost container has depth 1, so exactly `kJsonMaxDepth` levels are accepted.
    if (depth > kJsonMaxDepth) return fail("nesting too deep");
    ++pos_;
    out.kind = kind;
    skip_space();
    // At the end of the text `empty` stays false, and the caller reports the missing element or
    // key.
    empty = !at_end() && *pos_ == close;
    if (empty) ++pos_;
    return true;
}

bool Parser::parse_array(Json& out, int depth) {
    bool empty = false;
    if (!open_container(out, depth, Json::Kind::Array, ']', empty)) return false;
    if (empty) return true;
    while (true) {
        // The element is parsed in place rather than moved in afterwards. The reference holds
        // because the nested call fills only that element and does not grow this vector.
        out.items.emplace_back();
        // After a comma a value is required, so "[1,]" fails here with "expected value".
        if (!parse_value(out.items.back(), depth)) return false;
        skip_space();
        if (at_end()) return fail("expected ',' or ']' in array");
        const char c = *pos_++;
        if (c == ']') return true;
        if (c != ',') return fail("expected ',' or ']' in array");
    }
}

bool Parser::parse_object(Json& out, int depth) {
    bool empty = false;
    if (!open_container(out, depth, Json::Kind::Object, '}', empty)) return false;
    if (empty) return true;
    while (true) {
        skip_space();
        // This also refuses a trailing comma, as in {"a":1,}, because a key must follow it.
        if (at_end() || *pos_ != '"') return fail("expected object key");
        // Members are appended without a search for an equal key, so duplicates are all kept in
        // their order.
        out.members.emplace_back();
        auto& member = out.members.back();
        if (!parse_string(member.first)) return false;
        skip_space();
        if (at_end() || *pos_ != ':') return fail("expected ':' in object");
        ++pos_;
        if (!parse_value(member.second, depth)) return false;
        skip_space();
        if (at_end()) return fail("expected ',' or '}' in object");
        const char c = *pos_++;
        if (c == '}') return true;
        if (c != ',') return fail("expected ',' or '}' in object");
    }
}

// Parses into a local value, so `out` stays as it was on any failure. `error` is written only on
// failure.
bool parse_whole(const std::string& text, Json& out, std::string& error, RawControls* raw_controls) {
    std::string message;
    Parser parser(text.data(), text.data() + text.size(), &message, raw_controls);
    Json value;
    if (!parser.parse_value(value, 0)) {
        error = message;
        return false;
    }
    parser.skip_space();
    // Only space may follow the value: "1 2" reads the 1 and is then refused for the rest.
    if (!parser.at_end()) {
        error = "trailing characters after JSON value";
        return false;
    }
    out = std::move(value);
    return true;
}

}  // namespace

// The strict form: with no record to count them in, a raw control character fails the parse.
bool json_parse(const std::string& text, Json& out, std::string& error) {
    return parse_whole(text, out, error, nullptr);
}

// On success `warning` is set to the summary, or emptied when there was nothing to report. On
// failure it is left alone and the reason is in `error`.
bool json_parse_keeping_raw_controls(const std::string& text, Json& out, std::string& error, std::string& warning) {
    RawControls raw;
    if (!parse_whole(text, out, error, &raw)) return false;
    warning.clear();
    if (raw.count > 0)
        warning = std::to_string(raw.count) + " unescaped control character" + (raw.count > 1 ? "s" : "") +
                  " in strings, the first " + hex_byte(raw.first) + " at byte " + std::to_string(raw.first_at);
    return true;
}

// ---------------------------------------------------------------- writer

namespace {

void dump_number(double x, std::string& out) {
    // Infinity and NaN have no JSON text; null keeps the output readable.
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    char buf[400];
    // Whole numbers below 1e15 are written as plain digits, so 128.0 becomes "128". The size test
    // also makes the conversion to `long long` below well defined.
    if (std::fabs(x) < 1e15 && x == std::floor(x)) {
        // Negative zero equals zero and would lose its sign in the integer path, so it is written
        // out here and reads back as negative zero.
        if (x == 0.0 && std::signbit(x)) {
            out += "-0";
            return;
        }
        long long v = static_cast<long long>(x);
        // The digits come out lowest first, so they are stored backwards from the end of the
        // buffer. `do` rather than `while` makes zero produce one digit.
        char* p = buf + sizeof buf;
        const bool negative = v < 0;
        unsigned long long u =
            negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative) *--p = '-';
        out.append(p, buf + sizeof buf);
        return;
    }
    // Six decimals are written, so 126.5 becomes "126.500000". The largest double has 309 digits
    // before the point, which fits in the buffer together with the sign and the decimals.
    const int n = std::snprintf(buf, sizeof buf, "%.6f", x);
    if (n <= 0) return;
    const size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    // printf follows the process locale; the file format wants a point.
    for (size_t i = 0; i < len; ++i)
        if (buf[i] != '-' && (buf[i] < '0' || buf[i] > '9')) buf[i] = '.';
    out.append(buf, len);
}

// Escapes what JSON requires and copies the stretches in between unchanged, UTF-8 included.
void dump_string(const std::string& s, std::string& out) {
    out += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == '"' || c == '\\') break;
            ++p;
        }
        out.append(run, p);
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    out += '"';
}

// The width is indent times depth: indent 2 at depth 3 gives six spaces. An indent of 0 still
// breaks the line but adds no spaces.
void newline_indent(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
}

void dump_into(const Json& v, std::string& out, int indent, int depth);

// Arrays and objects share the layout: one element per line when indented,
// empty containers on one line whatever the indent.
template <typename Items, typename WriteItem>
void dump_container(const Items& items, char open, char close, std::string& out, int indent, int depth,
                    WriteItem write_item) {
    // The elements go one level deeper than the brackets, so the closing bracket lines up with the
    // line that opened the container. The comma is written before each element but the first,
    // which leaves none trailing.
    out += open;
    if (items.empty()) {
        out += close;
        return;
    }
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) newline_indent(out, indent, depth + 1);
        write_item(item);
    }
    if (indent >= 0) newline_indent(out, indent, depth);
    out += close;
}

void dump_into(const Json& v, std::string& out, int indent, int depth) {
    switch (v.kind) {
        case Json::Kind::Null: out += "null"; return;
        case Json::Kind::Bool: out += v.boolean ? "true" : "false"; return;
        case Json::Kind::Number: dump_number(v.number, out); return;
        case Json::Kind::String: dump_string(v.str, out); return;
        case Json::Kind::Array:
            dump_container(v.items, '[', ']', out, indent, depth,
                           [&](const Json& item) { dump_into(item, out, indent, depth + 1); });
            return;
        case Json::Kind::Object:
            dump_container(v.members, '{', '}', out, indent, depth, [&](const std::pair<std::string, Json>& m) {
                dump_string(m.first, out);
                // The compact form drops the space after the colon too.
                out += indent >= 0 ? ": " : ":";
                dump_into(m.second, out, indent, depth + 1);
            });
            return;
    }
}

}  // namespace

// A negative `indent` puts everything on one line; zero or more puts each element on its own line.
std::string Json::dump(int indent) const {
    std::string out;
    dump_into(*this, out, indent, 0);
    return out;
}

}  // namespace kelvo
