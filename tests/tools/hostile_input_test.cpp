// The command-line tools on forged, damaged and missing inputs, made here in
// a few kilobytes: each run must end with a non-zero exit and a message that
// names the file and says what is wrong with it, before any allocation the
// input could dictate.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kelvo/analyser.h"
#include "kelvo/json.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kelvo_test::TempFolder;

struct ToolRun {
    int exit_code = -1;
    std::string err;
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `command` with its output discarded and its error output kept.
ToolRun run(const std::string& command, const std::string& folder) {
    // Each run overwrites the same file, so a result holds only its own messages, and two runs
    // must not overlap in one folder.
    const std::string err_file = folder + "/stderr.txt";
    const int status = std::system((command + " >/dev/null 2>'" + err_file + "'").c_str());
    ToolRun r;
    // std::system returns a wait status, not an exit code. Death by signal N becomes 128 + N, as a
    // shell reports it: signal 11 gives 139, so a crash never looks like success.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = read_text(err_file);
    return r;
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are on file before the next step reads them.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends the low `bytes` bytes of the value, lowest first: 44100 is 0xAC44, so two bytes give
// 0x44, 0xAC. At most 4 may be asked for, as a 32-bit value cannot be shifted by 32.
void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 16-bit mono PCM WAV file with `frames` frames of a quiet ramp.
void write_wav(const std::string& path, uint32_t rate, uint32_t frames) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus 2 per frame. 100 frames give 236.
    put_le(b, 36 + frames * 2, 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
    put_le(b, 16, 4);
    put_le(b, 1, 2);  // PCM
    put_le(b, 1, 2);  // mono
    put_le(b, rate, 4);
    // Bytes per second, then bytes per frame and bits per sample: one channel of 2 bytes makes a
    // frame.
    put_le(b, rate * 2, 4);
    put_le(b, 2, 2);
    put_le(b, 16, 2);
    for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
    put_le(b, frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) put_le(b, i % 512, 2);
    write_bytes(path, b);
}

// The standard fixes the output of std::mt19937, so a given seed yields the same bytes on every
// run and the expected messages stay the same.
std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

// `seconds` of noise as 16-bit mono FLAC at 44.1 kHz, through libsndfile.
bool write_flac(const std::string& path, double seconds) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    // The count is cut to whole samples: 0.05 s gives 2205, 3 s gives 132300.
    std::vector<float> samples(static_cast<size_t>(seconds * info.samplerate));
    for (auto& x : samples) x = noise(gen);
    const bool written = sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                         static_cast<sf_count_t>(samples.size());
    // The close comes first in the condition so that the handle is released even after a short
    // write; a failed close also counts as failure.
    return sf_close(f) == 0 && written;
}

// The STREAMINFO block follows "fLaC" and its 4-byte header; its total
// sample count is the low 4 bits of byte 21 and bytes 22-25 of the file.
void claim_flac_frames(const std::string& path, uint64_t frames) {
    std::vector<uint8_t> b;
    {
        const std::string text = read_text(path);
        b.assign(text.begin(), text.end());
    }
    // A failed assertion returns from this helper alone. SetUp then carries on, but the fatal
    // failure is recorded and the test body does not run.
    ASSERT_GT(b.size(), 26u);
    ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "fLaC");
    // The low 7 bits are the block type, 0 for STREAMINFO; the top bit only marks the last
    // metadata block and is masked out.
    ASSERT_EQ(b[4] & 0x7F, 0) << "STREAMINFO comes first";
    // The high 4 bits of this byte belong to the sample size and must survive, or the file would
    // be damaged in more than its frame count.
    b[21] = static_cast<uint8_t>((b[21] & 0xF0) | ((frames >> 32) & 0x0F));
    // FLAC stores the count highest byte first: bits 24-31 go to byte 22, bits 0-7 to byte 25.
    for (int i = 0; i < 4; ++i) b[22 + i] = static_cast<uint8_t>(frames >> (24 - 8 * i));
    write_bytes(path, b);
}

// GoogleTest builds a new fixture for every test, so each one starts with its own full set of
// inputs and no output left by another.
class HostileInputs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        ASSERT_TRUE(write_flac(file("good.flac"), 1.0));

        ASSERT_TRUE(write_flac(file("forged.flac"), 0.05));
        // 2^36 - 1 = 68719476735 is the most the 36-bit field can hold, and the number the refusal
        // table expects to see quoted.
        claim_flac_frames(file("forged.flac"), (uint64_t{1} << 36) - 1);
        ASSERT_LT(fs::file_size(file("forged.flac")), 8192u);

        ASSERT_TRUE(write_flac(file("truncated.flac"), 3.0));
        // Keeps the first two fifths. The header at the start survives and still describes three
        // seconds, while the audio data breaks off.
        fs::resize_file(file("truncated.flac"), fs::file_size(file("truncated.flac")) * 2 / 5);

        write_wav(file("one_hz.wav"), 1, 100);
        // A well-formed header whose data chunk has length 0.
        write_wav(file("empty.wav"), 44100, 0);
        write_bytes(file("random.wav"), random_bytes(4096, 1));
        // A complete 10-byte ID3v2.3 tag header that declares 16 bytes of tag. The first 16 noise
        // bytes fill the tag, and the rest stand where MPEG frames would follow.
        std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 16};
        const std::vector<uint8_t> noise = random_bytes(4096, 2);
        tagged.insert(tagged.end(), noise.begin(), noise.end());
        write_bytes(file("random.mp3"), tagged);
        fs::create_directory(file("folder.flac"));
    }

    std::string file(const std::string& name) const { return folder_.path() + "/" + name; }
    ToolRun run_tool(const std::string& command) { return run(command, folder_.path()); }

    TempFolder folder_{"kelvo_hostile_inputs"};
};

struct Refusal {
    const char* input;  // a file name in the test's folder, or an absolute path
    // Matched as a substring of the error output, so an entry may stop where the message goes on
    // to details that are not checked.
    const char* says;
};

// The stretcher and the analyser are both run over this table, so a change of wording in one tool
// alone fails its test.
const Refusal kAudioRefusals[] = {
    {"missing.flac", "cannot open (No such file or directory)"},
    {"folder.flac", "not a regular file"},
    {"/dev/zero", "not a regular file"},
    {"one_hz.wav", "sample rate 1 Hz is outside 8000-384000 Hz"},
    {"empty.wav", "no audio in the file"},
    {"forged.flac", "the header declares 68719476735 frames in only"},
    {"truncated.flac", "truncated or damaged"},
    {"random.wav", "cannot decode (Format not recognised.)"},
    {"random.mp3", "cannot decode ("},
};

TEST_F(HostileInputs, TheStretcherRefusesEachWithAMessageNamingTheFile) {
    // A run on a good file comes first: without it, a tool that failed on everything would still
    // pass the exit code checks below.
    ASSERT_EQ(
        run_tool(std::string(KELVO_STRETCH) + " pv 1.0 " + file("good.flac") + " " + file("good_out.wav")).exit_code, 0)
        << "the tool decodes a sound file";
    for (const Refusal& r : kAudioRefusals) {
        const std::string in = r.input[0] == '/' ? r.input : file(r.input);
        const std::string out = file("out.wav");
        const ToolRun result = run_tool(std::string(KELVO_STRETCH) + " pv 1.0 '" + in + "' '" + out + "'");
        EXPECT_NE(result.exit_code, 0) << r.input;
        EXPECT_NE(result.err.find(in + ": "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("does not exist"), std::string::npos) << result.err;
        // All cases share one output name, so a file left by one would fail the later ones too.
        EXPECT_FALSE(fs::exists(out)) << r.input << ": nothing is written";
    }
}

TEST_F(HostileInputs, TheAnalyserReportsEachUnreadableFileAndAnalysesTheRest) {
    const std::string good = file("good.flac");
    const std::string records = file("records.json");
    for (const Refusal& r : kAudioRefusals) {
        const std::string in = r.input[0] == '/' ? r.input : file(r.input);
        // The parentheses keep the tool's own redirection inside a subshell. Without them the
        // ">/dev/null" that run() appends would come last and win, leaving the records file empty.
        const ToolRun result =
            run_tool("(" + std::string(KELVO_ANALYSE) + " '" + in + "' '" + good + "' >'" + records + "')");
        // Exactly 1, not just non-zero, which tells a reported bad file from a crash at 128 or
        // above.
        EXPECT_EQ(result.exit_code, 1) << r.input;
        EXPECT_NE(result.err.find(in + ": "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
        kelvo::Json printed;
        std::string error;
        ASSERT_TRUE(kelvo::json_parse(read_text(records), printed, error)) << error;
        ASSERT_TRUE(printed.is_array());
        // The bad file stands first on the command line, so a record for the second shows that the
        // tool went on past the failure.
        ASSERT_EQ(printed.items.size(), 1u) << r.input << ": the readable file is still analysed";
        kelvo::TrackFeatures record;
        EXPECT_TRUE(kelvo::TrackFeatures::from_json(printed.items[0], record));
        EXPECT_EQ(record.path, good);
        EXPECT_EQ(record.analyser_version, kelvo::kAnalyserVersion);
    }
}

TEST_F(HostileInputs, TheRendererSharesTheDecodersRefusals) {
    std::ofstream(file("features.json"))
        << R"([{"path": "forged.flac", "has_bpm": true, "bpm": 120, "analyser_version": 2},
               {"path": "one_hz.wav", "has_bpm": true, "bpm": 120, "analyser_version": 2}])";
    for (const Refusal& r : {Refusal{"forged.flac", "frames in only"}, Refusal{"one_hz.wav", "sample rate 1 Hz"}}) {
        const ToolRun result = run_tool(std::string(KELVO_RENDER) + " --features " + file("features.json") + " --wav " +
                                        file("mix.wav") + " --report " + file("report.json") + " " + file(r.input));
        EXPECT_NE(result.exit_code, 0) << r.input;
        EXPECT_NE(result.err.find(file(r.input) + ": "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    }
}

TEST_F(HostileInputs, ThePlannerRefusesWhatIsNoFeaturesFile) {
    // Three ways to be wrong: text that ends inside the array, valid JSON of the wrong shape, and
    // a number with two decimal points.
    std::ofstream(file("truncated.json")) << "[{\"path\": \"a\", \"bpm\": 12";
    std::ofstream(file("object.json")) << "{\"path\": \"a\"}";
    std::ofstream(file("number.json")) << "[{\"path\": \"a\", \"bpm\": 126.0.5}]";
    for (const Refusal& r :
         {Refusal{"missing.json", "no such file"}, Refusal{"/dev/zero", "not a regular file"},
          Refusal{"folder.flac", "not a regular file"}, Refusal{"truncated.json", "not a features file"},
          Refusal{"object.json", "not a JSON array"}, Refusal{"number.json", "bad number"}}) {
        const std::string in = r.input[0] == '/' ? r.input : file(r.input);
        const ToolRun result = run_tool(std::string(KELVO_PLAN) + " '" + in + "'");
        EXPECT_NE(result.exit_code, 0) << r.input;
        EXPECT_NE(result.err.find(in + ": "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    }
}

// A raw tab in a title is no reason to refuse a library file: the planner
// reads it as the application does, and says what it read.
TEST_F(HostileInputs, ThePlannerReadsALibraryWithRawControlCharactersAndSaysSo) {
    const std::string in = file("tabbed.json");
    // The compiler turns \t into a real tab byte, which JSON allows inside a string only in
    // escaped form.
    std::ofstream(in) << "[{\"path\": \"a.flac\", \"title\": \"Tab\there\"}, {\"path\": \"b.flac\"}]";
    const ToolRun result = run_tool(std::string(KELVO_PLAN) + " '" + in + "'");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The whole output is compared, so no further message may appear. Bytes count from 0: the
    // opening bracket is byte 0 and the tab after "Tab" is byte 33.
    EXPECT_EQ(result.err, in + ": 1 unescaped control character in strings, the first 0x09 at byte 33; read as they are\n");
}

TEST_F(HostileInputs, TheStretcherRefusesRatesOutsideItsRange) {
    const std::string good = file("good.flac");
    // 0.249 and 4.01 lie just outside the limits, 1e400 overflows a double, and '' reaches the
    // tool as an empty argument. Every comparison with nan is false, so a check that only looks
    // for too small or too large would let it through.
    for (const char* rate : {"0", "0.1", "0.249", "4.01", "100", "-1", "nan", "inf", "1e400", "abc", "1x", "''"}) {
        const ToolRun result = run_tool(std::string(KELVO_STRETCH) + " pv " + rate + " " + good + " " + file("r.wav"));
        EXPECT_NE(result.exit_code, 0) << rate;
        EXPECT_NE(result.err.find("rate must be a number from 0.25 to 4"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(file("r.wav"))) << rate;
    }
    // Both limits are themselves accepted. These runs create r.wav, so they must follow the
    // refusals, which check that it is absent.
    for (const char* rate : {"0.25", "4"}) {
        EXPECT_EQ(run_tool(std::string(KELVO_STRETCH) + " pv " + rate + " " + good + " " + file("r.wav")).exit_code, 0)
            << rate;
    }
}

}  // namespace
