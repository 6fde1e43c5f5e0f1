// Generates the seed's demonstration tracks once, decodes them with
// libsndfile and checks them against their analysis records.
#include "demo_tracks.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_dsp.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRate = quorvel_demo::kSampleRate;
constexpr long long kOneMs = 44;  // frames; 1 ms is 44.1

using kelvo_test::TempFolder;

struct Decoded {
    // Zeroed because libsndfile expects the format field to be 0 when a file is opened for
    // reading.
    SF_INFO info{};
    std::vector<float> samples;  // interleaved
};

bool decode(const std::string& path, Decoded& out) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &out.info);
    if (file == nullptr) return false;
    // A frame holds one sample per channel, so the buffer needs frames times channels floats.
    out.samples.resize(static_cast<size_t>(out.info.frames * out.info.channels));
    const sf_count_t read = sf_readf_float(file, out.samples.data(), out.info.frames);
    sf_close(file);
    // A file that yields fewer frames than its header announces counts as a failure.
    return read == out.info.frames;
}

// A file that cannot be opened gives an empty string, so callers comparing two files must also
// check for emptiness.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The engine's beat arithmetic, written out here as the independent oracle.
long long beat_frame(const kelvo::TrackFeatures& r, double beat) {
    // At 120 bpm a beat lasts 0.5 s, so with the first beat at 0.1 s beat 4 falls at 2.1 s, frame
    // 92610 at 44100 Hz. Fractional beats work too.
    return std::llround((r.first_beat_s + beat * 60.0 / r.bpm) * kRate);
}

// Mono mix through a 150 Hz second-order Butterworth low-pass: the kick's
// band, where pads and hats leave little trace.
std::vector<double> low_band(const std::vector<float>& interleaved) {
    quorvel_demo::Biquad filter = quorvel_demo::Biquad::low_pass(150.0, M_SQRT1_2);
    // Halving the sample count assumes stereo input. The result has one value per frame, so its
    // indexes match those of beat_frame.
    std::vector<double> out(interleaved.size() / 2);
    for (size_t f = 0; f < out.size(); ++f)
        out[f] = filter.process(0.5 * (interleaved[2 * f] + interleaved[2 * f + 1]));
    return out;
}

// Kick onsets in [from, to): the first frame above 3 % of the range's peak
// after at least 10 ms below it, counted only when half the peak follows
// within 10 ms (which tells a kick from an off-beat bass note).
std::vector<long long> kick_onsets(const std::vector<double>& low, long long from, long long to) {
    // The first pass finds the peak, so both thresholds scale with the level of the range. The
    // caller keeps from and to inside low.
    double peak = 0.0;
    for (long long f = from; f < to; ++f) peak = std::max(peak, std::fabs(low[static_cast<size_t>(f)]));
    const double onset_level = 0.03 * peak;
    const double kick_level = 0.5 * peak;
    const long long window = 10 * kOneMs;
    std::vector<long long> onsets;
    // Starting at 0 means a kick in the first 10 ms of the range is not counted, so the range has
    // to begin well before the first one expected.
    long long quiet = 0;
    for (long long f = from; f < to; ++f) {
        if (std::fabs(low[static_cast<size_t>(f)]) < onset_level) {
            ++quiet;
            continue;
        }
        // The waveform also dips under the level at zero crossings inside a kick. Those dips are
        // shorter than the 440 frames needed, so they do not start a new onset.
        if (quiet >= window) {
            double next = 0.0;
            for (long long g = f; g < std::min(f + window, to); ++g)
                next = std::max(next, std::fabs(low[static_cast<size_t>(g)]));
            if (next >= kick_level) onsets.push_back(f);
        }
        // Any loud frame restarts the count, even when the onset was rejected, so a further 440
        // quiet frames are needed before the next candidate.
        quiet = 0;
    }
    return onsets;
}

double rms(const std::vector<float>& interleaved, long long from, long long to) {
    double sum = 0.0;
    // Both channels are summed: frames 100 to 200 are samples 200 to 399. The divisor below is
    // that same sample count, and an empty range gives 0 instead of dividing by zero.
    for (long long i = 2 * from; i < 2 * to; ++i)
        sum += interleaved[static_cast<size_t>(i)] * interleaved[static_cast<size_t>(i)];
    return to > from ? std::sqrt(sum / static_cast<double>(2 * (to - from))) : 0.0;
}

// Converts an amplitude, not a power, hence the factor 20. Zero gives minus infinity.
double db(double x) { return 20.0 * std::log10(x); }

// The tracks are generated and decoded once, then shared by the tests through static members, so a
// test must only read them. tracks_, written_ and decoded_ are parallel: one index means the same
// track in each.
class DemoTracks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        // If the seed cannot be read, the second call is skipped. Either failure leaves its text
        // in setup_error_, which SetUp turns into a failure of each test.
        if (!quorvel_demo::read_seed(QUORVEL_SEED_FEATURES_PATH, tracks_, setup_error_) ||
            !quorvel_demo::make_demo_tracks(QUORVEL_SEED_FEATURES_PATH, folder_->path(), written_, setup_error_))
            return;
        for (const std::string& path : written_) {
            // The entry is added before decoding, so a file that fails still takes its place and
            // later ones keep their index. If several fail, the last one is named.
            decoded_.emplace_back();
            if (!decode(path, decoded_.back())) setup_error_ = "cannot decode " + path;
        }
    }
    static void TearDownTestSuite() {
        // Deleting the object removes the folder with its files. SecondRunWritesIdenticalFiles
        // reads them again, so they have to last until the whole suite is done.
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(setup_error_.empty()) << setup_error_;
        // Equal sizes let the tests use one index for all three vectors without further checks.
        ASSERT_EQ(written_.size(), tracks_.size());
        ASSERT_EQ(decoded_.size(), tracks_.size());
    }

    // A stretch of one segment kind, half-open in both beats and frames. Only the frames are cut
    // to the file's length; end_beat stays as recorded.
    struct Section {
        int start_beat;
        int end_beat;
        long long from;  // frames inside the file
        long long to;
    };

    static std::vector<Section> sections(size_t track, const std::string& kind) {
        const kelvo::TrackFeatures& r = tracks_[track].record;
        const long long frames = decoded_[track].info.frames;
        std::vector<Section> found;
        for (const kelvo::Segment& s : r.segments) {
            const long long from = beat_frame(r, s.start_beat);
            // A segment that starts at or past the end of the file is left out, and one that runs
            // over it is cut there.
            if (s.kind == kind && from < frames)
                found.push_back({s.start_beat, s.end_beat, from, std::min(beat_frame(r, s.end_beat), frames)});
        }
        return found;
    }

    static double kind_rms_db(size_t track, const std::string& kind) {
        double energy = 0.0;
        long long frames = 0;
        for (const Section& s : sections(track, kind)) {
            // Squaring the level and multiplying by the length gives back the section's energy, so
            // long sections weigh more. One second at 0.1 and three at 0.2 give sqrt(0.13 / 4),
            // about 0.18 or -14.9 dB.
            energy += std::pow(rms(decoded_[track].samples, s.from, s.to), 2.0) * static_cast<double>(s.to - s.from);
            frames += s.to - s.from;
        }
        // With no section of the kind this is 0 / 0, a NaN. Comparisons with NaN are false, so the
        // loudness test then fails instead of passing by accident.
        return db(std::sqrt(energy / static_cast<double>(frames)));
    }

    static TempFolder* folder_;
    static std::string setup_error_;
    static std::vector<quorvel_demo::DemoTrack> tracks_;
    static std::vector<std::string> written_;
    static std::vector<Decoded> decoded_;
};

TempFolder* DemoTracks::folder_ = nullptr;
std::string DemoTracks::setup_error_;
std::vector<quorvel_demo::DemoTrack> DemoTracks::tracks_;
std::vector<std::string> DemoTracks::written_;
std::vector<Decoded> DemoTracks::decoded_;

TEST_F(DemoTracks, FilesAreStereoFlacOfTheRecordedLengthUnderTheSeedNames) {
    ASSERT_EQ(tracks_.size(), 2u);
    for (size_t t = 0; t < tracks_.size(); ++t) {
        SCOPED_TRACE(tracks_[t].filename);
        EXPECT_EQ(fs::path(written_[t]).filename().string(), tracks_[t].filename);
        const SF_INFO& info = decoded_[t].info;
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        // The expected length is rounded to the nearest frame, and no deviation is allowed.
        EXPECT_EQ(info.frames, std::llround(tracks_[t].record.duration_s * kRate));
    }
}

TEST_F(DemoTracks, ChorusKicksStartWithinAMillisecondOfTheBeatGrid) {
    for (size_t t = 0; t < tracks_.size(); ++t) {
        SCOPED_TRACE(tracks_[t].filename);
        const kelvo::TrackFeatures& r = tracks_[t].record;
        const std::vector<double> low = low_band(decoded_[t].samples);
        const auto choruses = sections(t, "chorus");
        ASSERT_FALSE(choruses.empty());
        // Moving both ends of the range a quarter beat earlier gives kick_onsets the quiet lead-in
        // it needs before the first kick, and leaves out a kick on end_beat itself, which belongs
        // to the next section. At 120 bpm the shift is 0.125 s, about 5512 frames.
        const long long quarter_beat = beat_frame(r, 0.25) - beat_frame(r, 0.0);
        for (const Section& chorus : choruses) {
            SCOPED_TRACE("chorus from beat " + std::to_string(chorus.start_beat));
            // Exactly the chorus beats' kicks start in this range.
            const long long frames = decoded_[t].info.frames;
            const std::vector<long long> onsets = kick_onsets(
                low, chorus.from - quarter_beat, std::min(beat_frame(r, chorus.end_beat) - quarter_beat, frames));
            std::vector<long long> expected;
            // One kick per whole beat. The frame test is needed because end_beat may lie beyond
            // the end of the file.
            for (int b = chorus.start_beat; b < chorus.end_beat && beat_frame(r, b) < frames; ++b)
                expected.push_back(beat_frame(r, b));
            // Onsets and beats are paired by index below, so a missing or extra kick would shift
            // all later pairs and could read past the end. The fatal check stops the test first.
            ASSERT_EQ(onsets.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_LE(std::llabs(onsets[i] - expected[i]), kOneMs)
                    << "onset " << onsets[i] << ", beat at " << expected[i];
        }
    }
}

TEST_F(DemoTracks, LoudnessFollowsTheSegmentEnergies) {
    for (size_t t = 0; t < tracks_.size(); ++t) {
        SCOPED_TRACE(tracks_[t].filename);
        const double intro = kind_rms_db(t, "intro");
        const double verse = kind_rms_db(t, "verse");
        const double chorus = kind_rms_db(t, "chorus");
        const double outro = kind_rms_db(t, "outro");
        // The margins are in dB and strict. With a chorus at -12, the verse must be below -13 and
        // the outro below -32; the intro is measured against the verse.
        EXPECT_LT(intro, verse - 2.0);
        EXPECT_LT(verse, chorus - 1.0);
        EXPECT_LT(outro, chorus - 20.0);
    }
}

TEST_F(DemoTracks, PeaksStayBelowMinusOneDbfs) {
    for (size_t t = 0; t < tracks_.size(); ++t) {
        SCOPED_TRACE(tracks_[t].filename);
        float peak = 0.0f;
        // Takes the largest sample of either channel. libsndfile scales the 16-bit data to the
        // range -1 to 1, so 1.0 is full scale.
        for (const float x : decoded_[t].samples) peak = std::max(peak, std::fabs(x));
        // Together the two limits keep the peak amplitude between about 0.708 and 0.891.
        EXPECT_LT(db(peak), -1.0);
        EXPECT_GT(db(peak), -3.0);  // a proper master level, not a near-silent file
    }
}

TEST_F(DemoTracks, SecondRunWritesIdenticalFiles) {
    // A folder of its own keeps the second run from overwriting the files it is compared with.
    TempFolder again;
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(quorvel_demo::make_demo_tracks(QUORVEL_SEED_FEATURES_PATH, again.path(), written, error)) << error;
    ASSERT_EQ(written.size(), written_.size());
    for (size_t t = 0; t < written.size(); ++t) {
        const std::string first = file_bytes(written_[t]);
        // Without this, two files that could not be read would compare as equal.
        EXPECT_FALSE(first.empty());
        // Comparing inside EXPECT_TRUE makes a mismatch print the two paths and not the binary
        // contents.
        EXPECT_TRUE(first == file_bytes(written[t])) << written[t] << " differs from " << written_[t];
    }
}

// One failing run: the seed text to write, whether the output folder exists, and a part of the
// message that must come back.
struct BadInput {
    const char* name;
    const char* seed_text;  // null: the seed file does not exist
    bool folder_exists;
    const char* expected_error;
};

// A single record without the enclosing array, so on its own it serves as the "not an array" case,
// and twice in brackets as the repeated name.
constexpr const char* kGoodRecord =
    R"({"path": "a.flac", "filename": "a.flac", "duration_s": 2.0, "has_bpm": true, "bpm": 120, "first_beat_s": 0.1})";

TEST(DemoTracksInput, BadInputFailsWithAMessageAndWritesNothing) {
    // Kept in a named string because the table below stores only its c_str() pointer.
    const std::string repeated = std::string("[") + kGoodRecord + "," + kGoodRecord + "]";
    const BadInput cases[] = {
        {"missing folder", "[]", false, "does not exist"},
        {"missing seed", nullptr, true, "cannot read seed file"},
        {"not json", "[{\"path\": ", true, "not valid JSON"},
        {"not an array", kGoodRecord, true, "must hold a JSON array"},
        {"empty array", "[]", true, "must hold a JSON array"},
        {"no path", R"([{"filename": "a.flac", "has_bpm": true, "bpm": 120, "duration_s": 2}])", true, "\"path\""},
        {"no filename", R"([{"path": "a.flac", "has_bpm": true, "bpm": 120, "duration_s": 2}])", true, "file name"},
        {"filename leaves the folder",
         R"([{"path": "a.flac", "filename": "../a.flac", "has_bpm": true, "bpm": 120, "duration_s": 2}])", true,
         "file name"},
        {"no tempo", R"([{"path": "a.flac", "filename": "a.flac", "has_bpm": false, "duration_s": 2}])", true,
         "beat grid"},
        {"zero duration", R"([{"path": "a.flac", "filename": "a.flac", "has_bpm": true, "bpm": 120, "duration_s": 0}])",
         true, "duration"},
        {"repeated file name", repeated.c_str(), true, "repeats file name"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder scratch;
        const std::string seed_path = scratch.path() + "/seed.json";
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before make_demo_tracks reads it.
        if (c.seed_text != nullptr) std::ofstream(seed_path) << c.seed_text;
        // The output folder sits beside the seed file, not around it, so the seed does not count
        // when the folder is checked for being empty.
        const std::string out = scratch.path() + "/out";
        if (c.folder_exists) fs::create_directory(out);

        std::vector<std::string> written;
        std::string error;
        EXPECT_FALSE(quorvel_demo::make_demo_tracks(seed_path, out, written, error));
        // Only a part of the message is compared, so its wording around that part may change. The
        // full text is printed on failure.
        EXPECT_NE(error.find(c.expected_error), std::string::npos) << error;
        EXPECT_TRUE(written.empty());
        // is_empty throws for a path that does not exist, so the missing-folder case has to skip
        // it.
        if (c.folder_exists) {
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
}

}  // namespace
