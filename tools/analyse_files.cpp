// kelvo_analyse FILE...
// Analyses each audio file and prints the records on standard output as the
// text of a library file (a JSON array of features records), with a progress
// line per file on standard error. A file that cannot be read or analysed is
// reported and left out; the exit status is then 1.
#include <cstdio>
#include <string>
#include <vector>

#include "audio_io.h"
#include "help_option.h"
#include "kelvo/analyser.h"
#include "kelvo/library.h"

namespace {

bool analyse_file(const std::string& path, int index, int count, kelvo::LocalLibrary& library) {
    std::vector<float> stereo;
    std::string error;
    if (!kelvo_tools::decode_to_engine_format(path, stereo, error)) {
        std::fprintf(stderr, "kelvo_analyse: %s\n", error.c_str());
        return false;
    }
    kelvo::TrackFeatures record;
    record.path = path;
    kelvo::AnalysisControl control;
    int shown = -1;
    control.progress = [&](double done) {
        const int percent = static_cast<int>(done * 100.0);
        if (percent / 10 == shown / 10 && percent < 100) return;
        shown = percent;
        std::fprintf(stderr, "\r[%d/%d] %s: %3d%%", index, count, path.c_str(), percent);
        if (percent >= 100) std::fprintf(stderr, "\n");
    };
    if (!kelvo::analyse_track(stereo.data(), stereo.size() / 2, record, error, control)) {
        std::fprintf(stderr, "\nkelvo_analyse: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    library.entries.push_back(std::move(record));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage =
        "usage: kelvo_analyse FILE...\n"
        "Analyses each audio file; prints the records as a library file (JSON) on standard output.\n";
    if (kelvo_tools::asks_for_help(argc, argv)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    bool all_read = true;
    kelvo::LocalLibrary library;
    for (int i = 1; i < argc; ++i) all_read = analyse_file(argv[i], i, argc - 1, library) && all_read;
    std::fputs(library.serialise().c_str(), stdout);
    return all_read ? 0 : 1;
}
