// Stretches an audio file with one of the engine's stretchers, the way the
// renderer drives them: whole input, fixed rate, stepped to the end.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio_io.h"
#include "help_option.h"
#include "kelvo/engine_rate.h"
#include "stretch/stretcher.h"

namespace {

int usage(std::FILE* to = stderr) {
    std::fprintf(to, "usage: kelvo_stretch <pv|rb> <rate, input frames per output frame> <in> <out.wav>\n");
    return to == stdout ? 0 : 2;
}

// The stretchers hold their quality over two octaves either way; beyond that
// a rate is a typing error, not a request.
bool parse_rate(const char* text, double& rate) {
    char* end = nullptr;
    errno = 0;
    rate = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && kelvo::stretch_rate_in_bounds(rate);
}

int fail(const std::string& error) {
    std::fprintf(stderr, "kelvo_stretch: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (kelvo_tools::asks_for_help(argc, argv)) return usage(stdout);
    if (argc != 5) return usage();
    const std::string kind_name = argv[1];
    if (kind_name != "pv" && kind_name != "rb") return usage();
    const kelvo::StretcherKind kind =
        kind_name == "rb" ? kelvo::StretcherKind::RubberBand : kelvo::StretcherKind::PhaseVocoder;
    double rate = 0.0;
    if (!parse_rate(argv[2], rate)) {
        std::fprintf(stderr, "kelvo_stretch: rate must be a number from %g to %g, not \"%s\"\n", kelvo::kMinStretchRate,
                     kelvo::kMaxStretchRate, argv[2]);
        return 2;
    }

    std::vector<float> stereo;
    std::string error;
    if (!kelvo_tools::decode_to_engine_format(argv[3], stereo, error)) return fail(error);

    const std::unique_ptr<kelvo::TimeStretcher> stretcher = kelvo::make_stretcher(kind, 2, kelvo::kEngineRate);
    stretcher->set_input(stereo.data(), stereo.size() / 2);
    stretcher->set_rate(rate);
    stretcher->set_target_output_frames(0);
    while (stretcher->step()) {}
    stretcher->finish();

    if (!kelvo_tools::write_wav(argv[4], stretcher->output(), error)) return fail(error);
    return 0;
}
