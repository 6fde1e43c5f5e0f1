/*
 * Pins down the JSON reader, the Json value and the writer by exact results: decoded bytes, whole
 * error messages and written text. Reader tests feed literal texts to json_parse, which returns a
 * bool and fills an output value and an error string; most calls that must succeed go through
 * parse_ok, so those tests can look straight at the value. Writer tests build or parse a value,
 * compare what dump gives at some indent and, in several cases, parse that text again. Because
 * messages and layouts are compared character for character, rewording an error or shifting a
 * space in the reader or writer fails here.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "kelvo/json.h"

using kelvo::Json;
using kelvo::json_parse;

namespace {

// A failed parse is recorded with EXPECT, so the calling test goes on with whatever v holds.
// Callers that reach into the result use at() or check the size first where an index could be out
// of range.
Json parse_ok(const std::string& text) {
    Json v;
    std::string error;
    EXPECT_TRUE(json_parse(text, v, error)) << text << " -> " << error;
    return v;
}

struct ErrorCase {
    std::string text;
    std::string message;
};

class JsonReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

// The error starts as "untouched" so that a failure which forgets to write its message is caught
// too.
TEST_P(JsonReaderErrors, ReportsTheFirstFaultMet) {
    Json v;
    std::string error = "untouched";
    EXPECT_FALSE(json_parse(GetParam().text, v, error));
    EXPECT_EQ(error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, JsonReaderErrors,
    ::testing::Values(
        ErrorCase{"", "unexpected end of input"}, ErrorCase{" \t\r\n", "unexpected end of input"},
        ErrorCase{"[1,", "unexpected end of input"}, ErrorCase{"tru", "bad literal"}, ErrorCase{"nul", "bad literal"},
        ErrorCase{"fals e", "bad literal"}, ErrorCase{"[1,]", "expected value"}, ErrorCase{"x", "expected value"},
        ErrorCase{"]", "expected value"}, ErrorCase{"{\"a\":}", "expected value"}, ErrorCase{"-", "bad number"},
        ErrorCase{".", "bad number"}, ErrorCase{"e5", "bad number"}, ErrorCase{"--1", "bad number"},
        ErrorCase{"1e999", "bad number"}, ErrorCase{"-1e999", "bad number"}, ErrorCase{"1e-999", "bad number"},
        ErrorCase{"[1 2]", "expected ',' or ']' in array"}, ErrorCase{"[1", "expected ',' or ']' in array"},
        ErrorCase{"{,}", "expected object key"}, ErrorCase{"{", "expected object key"},
        ErrorCase{"{\"a\":1,}", "expected object key"}, ErrorCase{"{\"k\" 1}", "expected ':' in object"},
        ErrorCase{"{\"k\"", "expected ':' in object"}, ErrorCase{"{\"a\":1 \"b\":2}", "expected ',' or '}' in object"},
        ErrorCase{"{\"a\":1", "expected ',' or '}' in object"}, ErrorCase{"\"abc", "unterminated string"},
        ErrorCase{"\"abc\\", "unterminated string"}, ErrorCase{"\"a\\xb\"", "bad escape"},
        ErrorCase{"\"\\u12\"", "bad \\u escape"}, ErrorCase{"\"\\u12", "bad \\u escape"},
        ErrorCase{"\"\\u12g4\"", "bad \\u escape"}, ErrorCase{"\"\\ud83d\"", "unpaired surrogate in \\u escape"},
        ErrorCase{"\"\\ud83dx\"", "unpaired surrogate in \\u escape"},
        ErrorCase{"\"\\ude00\\ud83d\"", "unpaired surrogate in \\u escape"},
        ErrorCase{"\"\\ud83d\\u0041\"", "unpaired surrogate in \\u escape"},
        ErrorCase{"\"\\ud83d\\ud83d\"", "unpaired surrogate in \\u escape"},
        ErrorCase{"\"\\ud83d\\n\"", "unpaired surrogate in \\u escape"},
        ErrorCase{"\"\\ud83d\\ude0\"", "bad \\u escape"}, ErrorCase{"126.0.5", "bad number"},
        ErrorCase{"01", "bad number"}, ErrorCase{"+1", "bad number"},
        ErrorCase{"1 2", "trailing characters after JSON value"},
        ErrorCase{"nullx", "trailing characters after JSON value"},
        ErrorCase{"{} {}", "trailing characters after JSON value"}));

TEST(JsonReader, NestingBeyondTheBoundFailsInsteadOfOverflowingTheStack) {
    const int limit = kelvo::kJsonMaxDepth;
    Json v;
    std::string error;
    // The bound is inclusive: exactly kJsonMaxDepth open arrays are accepted, and one more is
    // refused.
    EXPECT_TRUE(json_parse(std::string(limit, '[') + std::string(limit, ']'), v, error));

    EXPECT_FALSE(json_parse(std::string(limit + 1, '[') + std::string(limit + 1, ']'), v, error));
    EXPECT_EQ(error, "nesting too deep");

    // Far deeper than any stack would survive with one frame per level.
    EXPECT_FALSE(json_parse(std::string(2'000'000, '{'), v, error));
    // The second '{' stands where a key must be, so this run fails at its second byte and never
    // gets near the depth bound; only the run of '[' below does.
    EXPECT_EQ(error, "expected object key");
    EXPECT_FALSE(json_parse(std::string(2'000'000, '['), v, error));
    EXPECT_EQ(error, "nesting too deep");
}

TEST(JsonReader, NumbersFollowTheStrictGrammar) {
    struct Case {
        const char* text;
        double value;
    };
    // The last case is beyond the range of a signed 64-bit integer and has more digits than a
    // double holds, so it must come back as the nearest double rather than overflow.
    for (const Case& c : {Case{"0", 0.0}, Case{"-0", -0.0}, Case{"-42", -42.0}, Case{"126.5", 126.5},
                          Case{"-0.25e1", -2.5}, Case{"1E+2", 100.0}, Case{"5e-1", 0.5}, Case{"0.0", 0.0},
                          Case{"12345678901234567890", 12345678901234567890.0}}) {
        Json v = parse_ok(c.text);
        EXPECT_EQ(v.kind, Json::Kind::Number) << c.text;
        EXPECT_DOUBLE_EQ(v.number, c.value) << c.text;
    }
    // A run that is not one whole number fails, rather than being read up to
    // where it stops making sense.
    for (const char* text :
         {"126.0.5", "126-5", "1-2",  "01",  "-01",  "00",    "1.",   ".5",  "+1",   "1e",
          "1e+",     "1E-",   "1.e5", "-.5", "1ee5", "1e5.0", "0x10", "- 1", "[1.]", "{\"bpm\": 01}"}) {
        // The 7 marks the output: a reader that stored the 126.0 of "126.0.5" before seeing the
        // second point would overwrite it.
        Json v = Json::make_number(7);
        std::string error;
        EXPECT_FALSE(json_parse(text, v, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(v.number, 7.0) << text << ": a failed parse leaves the output";
    }
}

TEST(JsonReader, StringEscapesAndRawBytes) {
    // These three take two, three and one bytes of UTF-8, and the hex digits are accepted in
    // either case.
    EXPECT_EQ(parse_ok("\"\\u00e9\"").str, "\xC3\xA9");
    EXPECT_EQ(parse_ok("\"\\u20AC\"").str, "\xE2\x82\xAC");
    EXPECT_EQ(parse_ok("\"\\u0041\"").str, "A");
    // A surrogate pair is one character of four bytes.
    EXPECT_EQ(parse_ok("\"\\uD83D\\uDE00\"").str, "\xF0\x9F\x98\x80");
    // This is the highest pair: 0x10000 + (0x3FF << 10) + 0x3FF = 0x10FFFF, the last code point of
    // Unicode. The expected literal is split because a 'b' straight after \xBF would be taken as
    // another hex digit.
    EXPECT_EQ(parse_ok("\"a\\udbff\\udfffb\"").str,
              "a\xF4\x8F\xBF\xBF"
              "b");
    EXPECT_EQ(parse_ok("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"").str, "\"\\/\b\f\n\r\t");
    // Invalid UTF-8 is kept as it is; control bytes arrive escaped.
    EXPECT_EQ(parse_ok("\"\xFF\\u0001\xC3\"").str, "\xFF\x01\xC3");
    // The length is given because a string built from the bare literal would end at the zero byte,
    // and the test would miss a reader that cuts the text there.
    EXPECT_EQ(parse_ok("\"a\\u0000b\"").str, std::string("a\0b", 3));
}

// The text is a std::string, not a char pointer, because one case holds a zero byte.
struct RawControlCase {
    std::string text;
    std::string message;
};

// A raw control character anywhere in a string, key or value, at any depth,
// is refused at its own byte, before anything later in the text is judged.
TEST(JsonReader, RefusesUnescapedControlCharactersInStrings) {
    // Byte positions count from 0 over the raw text: in "a<tab>b" the quote is 0, a is 1 and the
    // tab 2. An escape counts as the bytes it is written with, so after \n the raw 0x01 is byte 3.
    // The cases ending in a cut-off literal or without a closing quote hold a second fault further
    // on, which must not be the one reported.
    const RawControlCase cases[] = {
        {"\"a\tb\"", "unescaped control character 0x09 in string at byte 2"},
        {"\"line\nbreak\"", "unescaped control character 0x0A in string at byte 5"},
        {"\"\r\"", "unescaped control character 0x0D in string at byte 1"},
        {std::string("\"a\0\"", 4), "unescaped control character 0x00 in string at byte 2"},
        {"\"\x1F\"", "unescaped control character 0x1F in string at byte 1"},
        {"\"\\n\x01\"", "unescaped control character 0x01 in string at byte 3"},
        {"{\"ti\ttle\": 1}", "unescaped control character 0x09 in string at byte 4"},
        {"[{\"title\": \"Tab\there\"}]", "unescaped control character 0x09 in string at byte 15"},
        {"[\"ok\", \"\x07\", tru", "unescaped control character 0x07 in string at byte 8"},
        {"\"\x1B[0m", "unescaped control character 0x1B in string at byte 1"},
    };
    for (const RawControlCase& c : cases) {
        Json v = Json::make_number(7);
        std::string error;
        EXPECT_FALSE(json_parse(c.text, v, error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
        EXPECT_EQ(v.number, 7.0) << c.text << ": a refused text leaves the output";
    }
    // Between tokens, tab, line feed and carriage return are whitespace, and
    // 0x7F is no control character in JSON's sense.
    EXPECT_EQ(parse_ok("[\t\"a\x7F\"\r\n]").items.at(0).str, "a\x7F");
}

TEST(JsonReader, KeepingRawControlsReadsThemAndSaysWhere) {
    Json v;
    std::string error;
    std::string warning = "stale";
    // Three raw controls are counted, the tab, the 0x01 in the key and the line feed in the value;
    // the escaped \n in the key is not one of them.
    ASSERT_TRUE(kelvo::json_parse_keeping_raw_controls("[\"a\tb\", {\"k\\n\x01\": \"\nc\"}]", v, error, warning))
        << error;
    EXPECT_EQ(v.items.at(0).str, "a\tb");
    EXPECT_EQ(v.items.at(1).members.at(0).first, "k\n\x01");
    EXPECT_EQ(v.items.at(1).members.at(0).second.str, "\nc");
    EXPECT_EQ(warning, "3 unescaped control characters in strings, the first 0x09 at byte 3");

    // The warning still holds the text of the call before, so finding it empty shows that success
    // clears it.
    ASSERT_TRUE(kelvo::json_parse_keeping_raw_controls("[\"\\t\"]", v, error, warning));
    EXPECT_EQ(warning, "") << "a clean text gives no warning";

    // Everything else stays as strict as ever.
    EXPECT_FALSE(kelvo::json_parse_keeping_raw_controls("[\"a\tb\",]", v, error, warning));
    EXPECT_EQ(error, "expected value");
}

TEST(JsonReader, DuplicateKeysAreKeptAndTheFirstWins) {
    Json v = parse_ok("{\"k\":1,\"k\":2}");
    ASSERT_EQ(v.members.size(), 2u);
    ASSERT_NE(v.find("k"), nullptr);
    // A lookup gives the first of two equal keys, yet dump writes both in their order, so reading
    // and writing a text back loses neither.
    EXPECT_EQ(v.find("k")->number, 1.0);
    EXPECT_EQ(v.dump(-1), "{\"k\":1,\"k\":2}");
    EXPECT_EQ(v.find("absent"), nullptr);
    EXPECT_EQ(parse_ok("[1]").find("k"), nullptr);
}

TEST(JsonReader, FailureLeavesTheOutputAndSuccessLeavesTheError) {
    Json out = Json::make_number(7);
    std::string error = "previous";
    // Success does not clear the error, so a caller must go by the returned bool and not by
    // whether the error is empty.
    EXPECT_TRUE(json_parse(" [true, false, null, {}] ", out, error));
    EXPECT_EQ(error, "previous");
    ASSERT_EQ(out.items.size(), 4u);
    EXPECT_TRUE(out.items[0].boolean);
    EXPECT_EQ(out.items[2].kind, Json::Kind::Null);
    EXPECT_EQ(out.items[3].kind, Json::Kind::Object);
}

TEST(JsonValue, SetReplacesInPlaceAndTurnsOtherKindsIntoObjects) {
    Json v = parse_ok("{\"a\":1,\"b\":2,\"c\":3}");
    // A replaced key keeps its place among the members, while a new one goes to the end.
    v.set("b", Json::make_string("x"));
    v.set("d", Json::make_bool(true));
    EXPECT_EQ(v.dump(-1), "{\"a\":1,\"b\":\"x\",\"c\":3,\"d\":true}");

    Json n = Json::make_number(5);
    n.set("k", Json());
    EXPECT_EQ(n.dump(-1), "{\"k\":null}");

    Json arr = parse_ok("[1,2]");
    // Turning an array into an object drops its elements; nothing of [1,2] may linger in items.
    arr.set("k", Json::make_number(1));
    EXPECT_TRUE(arr.items.empty());
    EXPECT_EQ(arr.dump(-1), "{\"k\":1}");
}

TEST(JsonValue, MoveEmptiesTheSource) {
    Json a = parse_ok("{\"a\":[1,2,3]}");
    Json b = std::move(a);
    // A moved-from value is pinned as an empty null, after move construction here and after move
    // assignment below.
    EXPECT_EQ(a.kind, Json::Kind::Null);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(a.members.empty());       // NOLINT(bugprone-use-after-move)
    Json c;
    c = std::move(b);
    EXPECT_EQ(b.kind, Json::Kind::Null);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(c.dump(-1), "{\"a\":[1,2,3]}");
    Json d = c;
    d.find("a")->items.clear();
    EXPECT_EQ(c.dump(-1), "{\"a\":[1,2,3]}") << "copies are deep";
}

TEST(JsonWriter, NumberFormat) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers below 1e15 in size are written without a point; 1e15 itself and fractions get
    // six decimals. So 1e-7 comes out as 0.000000 and its value is lost, while negative zero keeps
    // its sign.
    for (const Case& c :
         {Case{3.0, "3"}, Case{126.0, "126"}, Case{0.1, "0.100000"}, Case{0.467, "0.467000"}, Case{-2.5, "-2.500000"},
          Case{1e15, "1000000000000000.000000"}, Case{999999999999999.0, "999999999999999"},
          Case{-999999999999999.0, "-999999999999999"}, Case{-0.0, "-0"}, Case{-99.0, "-99"}, Case{1e-7, "0.000000"}}) {
        EXPECT_EQ(Json::make_number(c.value).dump(-1), c.text) << c.value;
    }
}

TEST(JsonWriter, NonFiniteNumbersAreWrittenAsNull) {
    for (double x : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        // JSON has no way to write infinity or NaN, so null keeps the text parseable, though the
        // value no longer reads back as a number.
        const std::string text = Json::make_number(x).dump(2);
        EXPECT_EQ(text, "null");
        Json back;
        std::string error;
        EXPECT_TRUE(json_parse(text, back, error));
    }
}

TEST(JsonWriter, StringEscapes) {
    EXPECT_EQ(Json::make_string("\t\"\x01").dump(-1), "\"\\t\\\"\\u0001\"");
    EXPECT_EQ(Json::make_string("a\\b\n\r\x08\x1B/\x7F\xC3\xA9").dump(-1),
              "\"a\\\\b\\n\\r\\u0008\\u001b/\x7F\xC3\xA9\"");
}

// Every control character leaves the writer as an escape, in a key as in a
// value, so the strict reader takes back exactly what was written.
TEST(JsonWriter, EscapesEveryControlCharacterAndReadsBackStrictly) {
    std::string all;
    // The loop starts at 0, so the key and the value both contain a zero byte, which must not end
    // them early.
    for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
    Json v = Json::make_object();
    v.set(all, Json::make_string("x" + all + "y"));
    for (int indent : {-1, 2}) {
        const std::string text = v.dump(indent);
        for (char c : text) {
            if (indent >= 0 && c == '\n') continue;  // the layout's own line feeds
            EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << "raw byte in " << text;
        }
        Json back;
        std::string error;
        ASSERT_TRUE(json_parse(text, back, error)) << error;
        // ASSERT stops the test here, because members[0] below is read without a bounds check.
        ASSERT_EQ(back.members.size(), 1u);
        EXPECT_EQ(back.members[0].first, all);
        EXPECT_EQ(back.members[0].second.str, "x" + all + "y");
    }
}

TEST(JsonWriter, IndentedAndCompactLayouts) {
    Json v = parse_ok("{\"a\": 1, \"b\": [true, \"x\"], \"c\": {}}");
    EXPECT_EQ(v.dump(2), "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    \"x\"\n  ],\n  \"c\": {}\n}");
    EXPECT_EQ(v.dump(-1), "{\"a\":1,\"b\":[true,\"x\"],\"c\":{}}");
    // Indent 0 still breaks lines and puts a space after the colon; only the negative indent is
    // compact. Empty arrays and objects stay closed up on one line at every indent tried here.
    EXPECT_EQ(v.dump(0), "{\n\"a\": 1,\n\"b\": [\ntrue,\n\"x\"\n],\n\"c\": {}\n}");
    EXPECT_EQ(parse_ok("{\"e\":[]}").dump(2), "{\n  \"e\": []\n}");
    EXPECT_EQ(parse_ok("[]").dump(4), "[]");
}

TEST(JsonWriter, ReadingBackWhatWasWrittenGivesAnEqualValue) {
    const std::string text =
        "{\"s\":\"tab\\there \\u00e9 \\\"q\\\"\",\"n\":[0,-0,1,-7,123456789012345,0.5,-2.25,1e20],"
        "\"nested\":{\"a\":[[],{}],\"b\":null,\"c\":false}}";
    Json first = parse_ok(text);
    for (int indent : {-1, 0, 2, 3}) {
        Json second = parse_ok(first.dump(indent));
        // The two values are compared through their compact dumps. That works because each number
        // in the text survives six decimals: 0.5 is written as 0.500000 and reads back as 0.5.
        EXPECT_EQ(second.dump(-1), first.dump(-1)) << indent;
    }
    // Fractions survive to six decimals.
    EXPECT_DOUBLE_EQ(parse_ok(Json::make_number(1.23456789).dump(-1)).number, 1.234568);
}

}  // namespace
