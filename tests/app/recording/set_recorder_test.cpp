// The set recorder fed blocks as the device's end hands them: the file holds
// exactly what it was handed and the cue sheet lists each track where its
// audio begins in the file; a recorder killed mid-recording leaves a file
// that decodes to within a second of what it was handed.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

#include "app/recording/known_signal.h"
#include "app/support/audio_fixtures.h"
#include "recording/CueSheet.h"
#include "recording/SetRecorder.h"

namespace qt = quorvel::test;

namespace {

constexpr double kRate = 44100.0;
constexpr double kLsb = 1.0 / 8388607.0;

// Runs a tool to its end; its exit code, and what it printed in `output`.
int run(const juce::StringArray& args, juce::String* output = nullptr, int timeoutMs = 30000) {
    juce::ChildProcess p;
    if (!p.start(args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)) return -1;
    const juce::String text = p.readAllProcessOutput();
    if (!p.waitForProcessToFinish(timeoutMs)) return -1;
    if (output != nullptr) *output = text;
    return static_cast<int>(p.getExitCode());
}

juce::String metaflac(const juce::File& file, const char* what) {
    juce::String out;
    run({"metaflac", what, file.getFullPathName()}, &out);
    return out.trim();
}

// The INDEX 01 times of a cue sheet, in seconds.
std::vector<double> cueIndexSeconds(const juce::String& sheet) {
    std::vector<double> times;
    for (const juce::String& line : juce::StringArray::fromLines(sheet)) {
        const juce::String t = line.trim();
        if (!t.startsWith("INDEX 01 ")) continue;
        const juce::StringArray parts = juce::StringArray::fromTokens(t.substring(9), ":", "");
        times.push_back(parts[0].getIntValue() * 60.0 + parts[1].getIntValue() + parts[2].getIntValue() / 75.0);
    }
    return times;
}

// What the device's end does to the ring's frames: plays them a limiter's
// delay late, silence where the ring ran dry.
class FakeDeviceEnd {
public:
    explicit FakeDeviceEnd(int delay) : delayLine(static_cast<size_t>(delay), 0.0f) {}
    std::vector<float> play(const std::vector<float>& fromRing, int frames) {
        std::vector<float> line = delayLine;
        line.insert(line.end(), fromRing.begin(), fromRing.end());
        line.resize(delayLine.size() + static_cast<size_t>(frames), 0.0f);
        std::vector<float> out(line.begin(), line.begin() + frames);
        delayLine.assign(line.begin() + frames, line.end());
        return out;
    }

private:
    std::vector<float> delayLine;
};

}  // namespace

TEST(SetRecorder, FileHoldsWhatTheDeviceWasHandedAndTheCueSheetWhereEachTrackBegan) {
    qt::ScratchFolder scratch;
    // The mix: track A up to player frame 60000, B from there (a hard cut),
    // A at +0.25 and B at -0.25, so the file shows where B begins. The ring
    // frame of player frame p is p + origin, the origin moving at a jump.
    constexpr juce::int64 kCut = 60000;
    constexpr int kBlock = 512, kDelay = 132, kBlocks = 300;
    size_t ringRead = 7000;
    double origin = 7000.0;
    const auto playerFrameAt = [&](size_t ring) { return static_cast<double>(ring) - origin; };
    quorvel::SetRecorder recorder(
        [&] {
            quorvel::PlaybackState s;
            s.playerReady = true;
            s.heardAtRead = ringRead;
            s.heardFrame = playerFrameAt(ringRead);
            const bool b = s.heardFrame >= static_cast<double>(kCut);
            s.currentId = b ? "B" : "A";
            s.queuePos = b ? 1 : 0;
            s.legStartFrame = b ? kCut : 0;
            return s;
        },
        [](const std::string& id, juce::String& title, juce::String& artist) {
            title = id == "A" ? "Velvet \"Circuit\"" : juce::String::fromUTF8("\xe7\x8e\xbb\xe7\x92\x83\xe6\xb8\xaf");
            artist = "Artist " + juce::String(id);
        });
    juce::String error;
    ASSERT_TRUE(recorder.start(scratch.file("sets"), error)) << error;

    FakeDeviceEnd device(kDelay);
    std::vector<float> handed;  // left channel; the right is its negative
    for (int k = 0; k < kBlocks; ++k) {
        // Block 30 runs dry after 100 frames; at block 60 the mix jumps (a
        // skip's flush): 3000 ring frames are never heard.
        if (k == 60) {
            const double heard = playerFrameAt(ringRead);
            ringRead += 3000;
            origin = static_cast<double>(ringRead) - heard;
        }
        const size_t fromRing = k == 30 ? 100 : kBlock;
        std::vector<float> ring(fromRing);
        for (size_t i = 0; i < fromRing; ++i) ring[i] = playerFrameAt(ringRead + i) < kCut ? 0.25f : -0.25f;
        std::vector<float> left = device.play(ring, kBlock), right(left.size());
        for (size_t i = 0; i < left.size(); ++i) right[i] = -left[i];
        recorder.blockPlayed({left.data(), right.data(), kBlock, kRate, ringRead, fromRing, kDelay});
        handed.insert(handed.end(), left.begin(), left.end());
        ringRead += fromRing;
        recorder.followHeard();
    }
    ASSERT_TRUE(recorder.stop(error)) << error;
    EXPECT_EQ(recorder.framesDropped(), 0);
    EXPECT_EQ(recorder.tracksListed(), 2);

    const juce::File file = recorder.audioFile();
    EXPECT_TRUE(file.getParentDirectory() == scratch.file("sets"));
    juce::String tested;
    EXPECT_EQ(run({"flac", "-t", "-s", file.getFullPathName()}, &tested), 0) << tested;
    EXPECT_EQ(metaflac(file, "--show-total-samples"), juce::String(kBlocks * kBlock)) << "the finished header";
    EXPECT_NE(metaflac(file, "--show-md5sum"), juce::String::repeatedString("0", 32));
    EXPECT_EQ(metaflac(file, "--show-bps"), "24");

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader(flac.createReaderFor(new juce::FileInputStream(file), true));
    ASSERT_NE(reader, nullptr);
    const qt::Channels decoded = qt::readAll(*reader, 4096);
    ASSERT_EQ(decoded[0].size(), handed.size()) << "every frame handed, none more";
    size_t firstB = handed.size();
    for (size_t i = 0; i < handed.size(); ++i) {
        ASSERT_NEAR(decoded[0][i], handed[i], kLsb) << "frame " << i;
        ASSERT_NEAR(decoded[1][i], -handed[i], kLsb) << "frame " << i;
        if (firstB == handed.size() && decoded[0][i] < -0.1f) firstB = i;
    }

    const std::vector<double> index = cueIndexSeconds(recorder.cueFile().loadFileAsString());
    ASSERT_EQ(index.size(), 2u) << recorder.cueFile().loadFileAsString();
    EXPECT_EQ(index[0], 0.0);
    EXPECT_NEAR(index[1], static_cast<double>(firstB) / kRate, 0.5 / 75.0 + 1e-9)
        << "B begins in the file at " << firstB << " (the cut, an underrun and a jump later, a delay late)";
    const juce::String sheet = recorder.cueFile().loadFileAsString();
    EXPECT_TRUE(sheet.contains("FILE \"" + file.getFileName() + "\" WAVE")) << sheet;
    EXPECT_TRUE(
        sheet.contains(juce::String::fromUTF8("TITLE \"Velvet \xe2\x80\x9c"
                                              "Circuit\xe2\x80\x9d\"")))
        << sheet;
    EXPECT_TRUE(sheet.contains("PERFORMER \"Artist B\"")) << sheet;
}

// SIGKILL mid-recording: no finish, no header rewritten. What reached the
// file still decodes, whole frames only, up to within a second of what the
// recorder was handed.
TEST(SetRecorder, AKilledRecordingDecodesUpToTheLastSecond) {
    qt::ScratchFolder scratch;
    juce::ChildProcess child;
    ASSERT_TRUE(child.start(juce::StringArray{QUORVEL_RECORDER_KILL_CHILD, scratch.file("sets").getFullPathName()},
                            juce::ChildProcess::wantStdOut));
    juce::String text, path;
    long long fed = 0;
    char buf[16];  // small: the pipe is read in pieces this size
    while (fed < static_cast<long long>(4.5 * kRate)) {
        const int n = child.readProcessOutput(buf, sizeof buf);
        ASSERT_GT(n, 0) << "the child ended early: " << text;
        text += juce::String::fromUTF8(buf, n);
        // Complete lines only: the last may still be arriving.
        const juce::StringArray lines = juce::StringArray::fromLines(text.upToLastOccurrenceOf("\n", false, false));
        for (const juce::String& line : lines) {
            if (line.startsWith("file ")) path = line.substring(5);
            if (line.startsWith("fed ")) fed = line.substring(4).getLargeIntValue();
        }
    }
    ASSERT_TRUE(child.kill());
    ASSERT_TRUE(child.waitForProcessToFinish(5000));
    const juce::File file(path);
    ASSERT_TRUE(file.existsAsFile()) << text;

    EXPECT_EQ(metaflac(file, "--show-total-samples"), "0") << "never finished: the header states no length";
    juce::String out;
    EXPECT_EQ(run({"flac", "-t", "-s", file.getFullPathName()}, &out), 0) << out;
    const juce::File wav = scratch.file("decoded.wav");
    ASSERT_EQ(run({"flac", "-d", "-s", "-f", "-o", wav.getFullPathName(), file.getFullPathName()}, &out), 0) << out;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(wav), true));
    ASSERT_NE(reader, nullptr);
    const qt::Channels decoded = qt::readAll(*reader, 4096);
    const auto frames = static_cast<long long>(decoded[0].size());
    EXPECT_GE(frames, fed - static_cast<long long>(kRate)) << "handed " << fed << " frames before the kill";
    EXPECT_LE(frames, fed + static_cast<long long>(kRate));
    std::cout << "[ killed ] handed " << fed << " frames, " << frames << " decode" << std::endl;
    for (size_t i = 0; i < decoded[0].size(); ++i) {
        float left = 0.0f, right = 0.0f;
        qt::knownSignal(i, left, right);
        ASSERT_NEAR(decoded[0][i], left, kLsb) << "frame " << i;
        ASSERT_NEAR(decoded[1][i], right, kLsb) << "frame " << i;
    }
}

// Twenty seconds handed over at once, faster than any writer: the buffer's
// ten seconds fill, and the blocks that found it full are lost from the
// recording, counted, and silent in the file at their place, so everything
// after them stays at its time.
TEST(SetRecorder, AWriterFallingBehindLosesBlocksButNotTheirTime) {
    qt::ScratchFolder scratch;
    quorvel::SetRecorder recorder({}, {});
    juce::String error;
    ASSERT_TRUE(recorder.start(scratch.file("sets"), error)) << error;
    constexpr int kBlock = 512;
    const size_t total = static_cast<size_t>(20.0 * kRate) / kBlock * kBlock;
    std::vector<float> left(kBlock), right(kBlock);
    for (size_t fed = 0; fed < total; fed += kBlock) {
        for (int i = 0; i < kBlock; ++i) qt::knownSignal(fed + static_cast<size_t>(i), left[i], right[i]);
        recorder.blockPlayed({left.data(), right.data(), kBlock, kRate, fed, static_cast<size_t>(kBlock), 0});
    }
    ASSERT_TRUE(recorder.stop(error)) << error;
    const juce::int64 dropped = recorder.framesDropped();
    EXPECT_GT(dropped, 0) << "the writer kept up with a burst of twenty seconds";
    EXPECT_NEAR(recorder.secondsDropped(), static_cast<double>(dropped) / kRate, 1e-9);

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader(
        flac.createReaderFor(new juce::FileInputStream(recorder.audioFile()), true));
    ASSERT_NE(reader, nullptr);
    const qt::Channels decoded = qt::readAll(*reader, 4096);
    ASSERT_EQ(decoded[0].size(), total) << "lost frames keep their place as silence";
    juce::int64 silent = 0;
    for (size_t i = 0; i < total; ++i) {
        if (decoded[0][i] == 0.0f && decoded[1][i] == 0.0f) {
            ++silent;
            continue;
        }
        float l = 0.0f, r = 0.0f;
        qt::knownSignal(i, l, r);
        ASSERT_NEAR(decoded[0][i], l, kLsb) << "frame " << i << " out of its place";
        ASSERT_NEAR(decoded[1][i], r, kLsb) << "frame " << i;
    }
    EXPECT_EQ(silent, dropped);
}

// Started and stopped while the mix is paused (the device handed nothing):
// a valid, empty stream, and no tracklist of nothing.
TEST(SetRecorder, StartedAndStoppedWhilePausedLeavesAnEmptyValidFile) {
    qt::ScratchFolder scratch;
    quorvel::SetRecorder recorder({}, {});
    juce::String error;
    ASSERT_TRUE(recorder.start(scratch.file("sets"), error)) << error;
    EXPECT_EQ(recorder.seconds(), 0.0);
    ASSERT_TRUE(recorder.stop(error)) << error;
    juce::String out;
    EXPECT_EQ(run({"flac", "-t", "-s", recorder.audioFile().getFullPathName()}, &out), 0) << out;
    EXPECT_FALSE(recorder.cueFile().exists());
    // A second recording in the same second gets a name of its own.
    ASSERT_TRUE(recorder.start(scratch.file("sets"), error)) << error;
    ASSERT_TRUE(recorder.stop(error)) << error;
    EXPECT_EQ(scratch.file("sets").getNumberOfChildFiles(juce::File::findFiles, "*.flac"), 2);
}
