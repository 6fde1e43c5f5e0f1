// The queue and the mix joined: what the user does to the queue during the
// mix is what the listener hears next, judged by the tones drained from the
// output; the queue follows the mix and is kept in its file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/playback/playback_rig.h"
#include "app/support/audio_fixtures.h"
#include "app/support/view_test_support.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"

namespace qt = quorvel::test;

namespace {

constexpr int kBlock = 2048;
// 80 beats at 120 bpm, mixed out at beat 64: an edit made early in the first
// track comes well before the render, up to 16 s ahead of the listener,
// reaches its transition.
constexpr double kTrackSeconds = 40.0;
const double kTones[] = {220.0, 330.0, 495.0, 742.5};

// The power of `frequency` in the block (Goertzel).
double powerAt(const juce::AudioBuffer<float>& block, double frequency) {
    const double k = 2.0 * std::cos(2.0 * juce::MathConstants<double>::pi * frequency / kelvo::kEngineRate);
    double s1 = 0.0, s2 = 0.0;
    const float* x = block.getReadPointer(0);
    for (int i = 0; i < block.getNumSamples(); ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The track whose tone the block holds alone, or -1 (a blend, silence).
int trackOfTone(const juce::AudioBuffer<float>& block) {
    if (block.getMagnitude(0, 0, block.getNumSamples()) < 0.05f) return -1;
    double powers[4], total = 0.0;
    int loudest = 0;
    for (int i = 0; i < 4; ++i) {
        powers[i] = powerAt(block, kTones[i]);
        total += powers[i];
        if (powers[i] > powers[loudest]) loudest = i;
    }
    return powers[loudest] > 0.9 * total ? loudest : -1;
}

class QueuePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        quorvel::registerAudioFormats(formats);
        for (int i = 0; i < 4; ++i) {
            const juce::File file =
                scratch.file(juce::String::charToString(static_cast<juce::juce_wchar>('a' + i)) + ".wav");
            const int frames = static_cast<int>(kTrackSeconds * kelvo::kEngineRate);
            ASSERT_TRUE(qt::writeWav(file, qt::sine(kTones[i], kelvo::kEngineRate, frames, 2), kelvo::kEngineRate));
            ids.push_back(file.getFullPathName().toStdString());
        }
        rig.output.prepareToPlay(kBlock, kelvo::kEngineRate);
    }

    // The first three files in the library, a record each (so the mix
    // beat-matches them), the fourth kept back for an import.
    void importFirstThree() {
        for (int i = 0; i < 3; ++i) importTrack(i);
    }
    void importTrack(int i, double energy = 5.0) {
        juce::String error;
        ASSERT_TRUE(rig.catalogue.importFile(juce::File(ids[static_cast<size_t>(i)]), error)) << error;
        const quorvel::TrackMeta& t = rig.catalogue.tracks().back();
        kelvo::TrackFeatures f = t.features;
        f.title = t.title;
        f.artist = "Artist " + std::to_string(i);
        f.has_bpm = true;
        f.bpm = 120.0;
        f.analyser_version = 2;
        f.mix_out_beat = 64;
        f.energy = energy;
        ASSERT_TRUE(rig.catalogue.adoptRecord(t.fileName, f));
    }

    // Drains the output as a device would, faster, until `done` or the mix
    // ends, noting each track whose tone held alone for a second.
    void drainUntil(const std::function<bool()>& done) {
        juce::AudioBuffer<float> block(2, kBlock);
        int run = -1, runBlocks = 0;
        qt::runMessagesUntil(
            [&] {
                // The mix's last frames fill less than a block.
                const auto blockReady = [&] {
                    const size_t buffered = rig.playback.ringBufferedFrames();
                    return buffered >= kBlock || (buffered > 0 && !rig.playback.shortReadIsUnderrun());
                };
                while (blockReady()) {
                    rig.output.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, kBlock));
                    const int track = trackOfTone(block);
                    runBlocks = track == run ? runBlocks + 1 : 1;
                    run = track;
                    const bool heldASecond = runBlocks == static_cast<int>(kelvo::kEngineRate / kBlock);
                    if (heldASecond && track >= 0 && (heard.empty() || heard.back() != track)) heard.push_back(track);
                    if (done()) return true;
                }
                rig.library.follow();
                return done() || rig.playback.isFinished();
            },
            60000);
    }

    bool heardTrack(int track) const { return std::find(heard.begin(), heard.end(), track) != heard.end(); }

    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    qt::PlaybackRig rig{formats};
    std::vector<std::string> ids;
    std::vector<int> heard;  // tracks heard alone, in order
};

TEST_F(QueuePlayback, WithNoQueueTheLibraryPlaysInItsOrderAndTheQueueFileFollowsTheMix) {
    importFirstThree();
    const juce::File queueFile = scratch.file("queue.json");
    juce::String error;
    ASSERT_EQ(rig.queue.load(queueFile, error), quorvel::PlayQueue::Loaded::Missing);
    ASSERT_TRUE(rig.library.rebuild(error)) << error;
    ASSERT_EQ(rig.queue.size(), 3);
    EXPECT_EQ(rig.queue.heardPos(), -1);
    ASSERT_TRUE(rig.playback.start(error)) << error;
    drainUntil([&] { return heardTrack(1); });
    rig.library.follow();  // the application's timer does this twice a second
    rig.playback.pause();
    EXPECT_EQ(heard, (std::vector<int>{0, 1}));

    quorvel::PlayQueue reread;
    ASSERT_EQ(reread.load(queueFile, error), quorvel::PlayQueue::Loaded::Read) << error;
    EXPECT_EQ(reread.heardPos(), 1) << "the file says which track was heard";
    EXPECT_EQ(reread.entries(), rig.queue.entries());
}

// Each edit is made while the first track is heard, long before its
// transition is rendered.
TEST_F(QueuePlayback, AnEditDuringTheMixIsWhatTheListenerHearsNext) {
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::vector<int> heardAfter;
    };
    const Case cases[] = {
        {"play next (the track queued later stays)", [this] { rig.library.playNext({ids[2]}); }, {0, 2, 1, 2}},
        {"remove the next", [this] { rig.library.remove(1); }, {0, 2}},
        {"move the last up", [this] { rig.library.move(2, 1); }, {0, 2, 1}},
        {"a track imported during the mix, played next",
         [this] {
             importTrack(3);
             rig.library.tracksImported({ids[3]}, quorvel::LibraryPlayback::QueueAt::next);
         },
         {0, 3, 1, 2}},
        {"a track dropped between two others", [this] { rig.library.insert(2, {ids[0]}); }, {0, 1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.playback.pause();
        heard.clear();
        // Each case from a fresh library and queue.
        while (!rig.catalogue.tracks().empty()) {
            juce::String error;
            ASSERT_TRUE(rig.catalogue.removeTrack(0, error)) << error;
        }
        rig.queue.replace({}, -1);
        importFirstThree();
        juce::String error;
        ASSERT_TRUE(rig.library.rebuild(error)) << error;
        ASSERT_TRUE(rig.playback.start(error)) << error;
        drainUntil([&] { return heardTrack(0); });
        ASSERT_EQ(heard, std::vector<int>{0});
        c.edit();
        drainUntil([] { return false; });
        EXPECT_EQ(heard, c.heardAfter);
        EXPECT_GE(rig.playback.getState().transitionsRendered, static_cast<int>(c.heardAfter.size()) - 1)
            << "every change of track was a planned transition";
    }
}

// Auto-DJ's picks in the queue: marked, with their reason; a pick taken out
// gives way to the next best, and a track the user adds takes the place of
// a pick, the picks following it anew.
TEST_F(QueuePlayback, AutoDjPicksShowWhyAndGiveWayToTheUser) {
    importFirstThree();
    importTrack(3);
    quorvel::MixSettings settings;
    settings.autoDJ = true;
    juce::String error;
    ASSERT_TRUE(rig.mix.set(settings, error)) << error;
    rig.queue.append({ids[0]});
    ASSERT_TRUE(rig.library.rebuild(error)) << error;
    ASSERT_TRUE(rig.playback.start(error)) << error;
    drainUntil([&] { return heardTrack(0); });

    const auto picksComing = [&] {
        std::vector<std::string> picks;
        for (const quorvel::PlayQueue::Entry& e : rig.queue.coming())
            if (e.autoDj) picks.push_back(e.id);
        return picks;
    };
    rig.library.follow();
    ASSERT_EQ(rig.queue.heardPos(), 0);
    const std::vector<std::string> first = picksComing();
    ASSERT_EQ(first.size(), 2u) << "two picks ahead";
    EXPECT_TRUE(rig.library.pickReason(1).startsWith(juce::CharPointer_UTF8("调性 "))) << rig.library.pickReason(1);
    EXPECT_TRUE(rig.library.pickReason(0).isEmpty()) << "the user's own track has no reason";

    rig.library.remove(1);
    const std::vector<std::string> afterRemoval = picksComing();
    ASSERT_EQ(afterRemoval.size(), 2u) << "auto-DJ fills the place";
    for (const std::string& pick : afterRemoval)
        EXPECT_NE(pick, first[0]) << "the pick taken out is not picked again soon";

    rig.library.append({ids[0]});
    ASSERT_EQ(rig.queue.coming().size(), 2u) << "auto-DJ keeps two tracks coming, the user's among them";
    EXPECT_EQ(rig.queue.coming()[0].id, ids[0]) << "the user's track comes first";
    EXPECT_FALSE(rig.queue.coming()[0].autoDj);
    EXPECT_TRUE(rig.queue.coming()[1].autoDj) << "a pick follows it";
    rig.playback.pause();
}

// The energy direction chosen in the settings reaches the player's ranking:
// from a track of energy 6, building picks the 7, winding down the 5.
TEST_F(QueuePlayback, TheEnergyDirectionDecidesAutoDjsPick) {
    const double energies[] = {2.0, 5.0, 6.0, 7.0};
    for (int i = 0; i < 4; ++i) importTrack(i, energies[i]);
    struct Case {
        const char* direction;
        int pick;
    };
    for (const Case& c : {Case{"build", 3}, Case{"wind_down", 1}}) {
        quorvel::MixSettings settings;
        settings.autoDJ = true;
        settings.energyDirection = c.direction;
        juce::String error;
        ASSERT_TRUE(rig.mix.set(settings, error)) << error;
        rig.queue.replace({{ids[2]}}, -1);
        ASSERT_TRUE(rig.library.rebuild(error)) << error;
        ASSERT_TRUE(rig.playback.start(error)) << error;
        rig.library.follow();
        ASSERT_GE(rig.queue.coming().size(), 1u) << c.direction;
        EXPECT_EQ(rig.queue.coming()[0].id, ids[static_cast<size_t>(c.pick)]) << c.direction;
        EXPECT_TRUE(rig.queue.coming()[0].autoDj) << c.direction;
        rig.playback.pause();
    }
}

}  // namespace
