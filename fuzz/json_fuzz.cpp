// Arbitrary bytes through the readers, the features record and the writer.
// The writer rounds to six decimals, so one round trip may normalise a number
// ("1e-7" is written "0.000000", which reads back as 0 and is written "0");
// from then on the text must be a fixed point, and the writer's output must
// always be readable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelvo/json.h"
#include "kelvo/track_features.h"

namespace {

void require(bool condition, const char* what, const std::string& text) {
    if (condition) return;
    std::fprintf(stderr, "%s\n---\n%s\n---\n", what, text.c_str());
    std::abort();
}

std::string normalised(const std::string& text, int indent) {
    kelvo::Json value;
    std::string error;
    require(kelvo::json_parse(text, value, error), "writer output does not parse", text);
    return value.dump(indent);
}

void check_fixed_point(const std::string& written, int indent) {
    const std::string once = normalised(written, indent);
    require(normalised(once, indent) == once, "second round trip changed the text", once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The library file's reader keeps raw control characters; what it keeps
    // must leave the writer as text the strict reader takes.
    kelvo::Json kept;
    std::string kept_error;
    std::string warning;
    const bool kept_ok = kelvo::json_parse_keeping_raw_controls(text, kept, kept_error, warning);
    if (kept_ok) normalised(kept.dump(2), 2);

    kelvo::Json value;
    std::string error;
    if (!kelvo::json_parse(text, value, error)) {
        require(!error.empty(), "failure without a message", text);
        return 0;
    }
    require(kept_ok && warning.empty() && kept.dump(-1) == value.dump(-1),
            "the lenient reader reads a strict text differently", text);
    check_fixed_point(value.dump(-1), -1);
    check_fixed_point(value.dump(2), 2);

    kelvo::TrackFeatures record;
    kelvo::TrackFeatures::from_json(value, record);
    check_fixed_point(record.to_json().dump(2), 2);

    kelvo::TrackFeatures again;
    kelvo::Json reread;
    const std::string written = record.to_json().dump(-1);
    require(kelvo::json_parse(written, reread, error), "record text does not parse", written);
    require(kelvo::TrackFeatures::from_json(reread, again) == !record.path.empty(), "path lost in a round trip",
            written);
    return 0;
}
