// The playback and its output source against a real audio device: JACK's
// dummy driver, paced in real time, started by the test scripts (44.1 kHz by
// default, and a second server at 48 kHz, named in QUORVEL_JACK_48K).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/playback/playback_rig.h"
#include "app/support/audio_fixtures.h"
#include "controller/AppServices.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"
#include "shell/SettingsFile.h"

namespace qt = quorvel::test;

namespace {

// The test scripts' JACK servers, by the names they export.
enum ServerRate { k44k, k48k };
std::string jackServer(ServerRate rate) {
    const char* name = std::getenv(rate == k44k ? "QUORVEL_JACK_44K" : "QUORVEL_JACK_48K");
    return name != nullptr ? name : "";
}

// Records every sample the device is handed, after the source has run.
class RecordingTap : public juce::AudioIODeviceCallback {
public:
    explicit RecordingTap(juce::AudioIODeviceCallback& inner_, size_t capacityFrames)
        : inner(inner_), left(capacityFrames), right(capacityFrames) {}

    void audioDeviceIOCallbackWithContext(const float* const* in, int numIn, float* const* out, int numOut,
                                          int numSamples, const juce::AudioIODeviceCallbackContext& context) override {
        inner.audioDeviceIOCallbackWithContext(in, numIn, out, numOut, numSamples, context);
        const size_t at = recorded.load();
        const size_t n = std::min(static_cast<size_t>(numSamples), left.size() - at);
        for (size_t i = 0; i < n; ++i) {
            left[at + i] = numOut > 0 ? out[0][i] : 0.0f;
            right[at + i] = numOut > 1 ? out[1][i] : 0.0f;
        }
        blockSize = numSamples;
        recorded.store(at + n);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override { inner.audioDeviceAboutToStart(device); }
    void audioDeviceStopped() override { inner.audioDeviceStopped(); }

    size_t frames() const { return recorded.load(); }
    void waitFor(double seconds) const {
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    }

    juce::AudioIODeviceCallback& inner;
    std::vector<float> left, right;
    std::atomic<size_t> recorded{0};
    std::atomic<int> blockSize{0};
};

qt::Channels constantTrack(float value, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kelvo::kEngineRate);
    return {std::vector<float>(frames, value), std::vector<float>(frames, value)};
}

qt::Channels squareTrack(float amplitude, double seconds) {
    qt::Channels audio = constantTrack(0.0f, seconds);
    for (size_t i = 0; i < audio[0].size(); ++i) audio[0][i] = audio[1][i] = (i / 220) % 2 ? amplitude : -amplitude;
    return audio;
}

// Writes `audio` as a WAV file in `scratch` and imports it, unmeasured.
::testing::AssertionResult importWav(qt::PlaybackRig& rig, qt::ScratchFolder& scratch, const juce::String& name,
                                     const qt::Channels& audio) {
    const juce::File file = scratch.file(name);
    if (!qt::writeWav(file, audio, kelvo::kEngineRate)) return ::testing::AssertionFailure() << "cannot write " << name;
    juce::String error;
    if (!rig.catalogue.importFile(file, error)) return ::testing::AssertionFailure() << error.toStdString();
    return ::testing::AssertionSuccess();
}

// Debian's gain plugin, scanned and put in `host`'s chain as its first slot.
::testing::AssertionResult chainGainPlugin(quorvel::PluginHost& host) {
    juce::String error;
    juce::PluginDescription gain;
    const juce::File plugin(QUORVEL_TEST_GAIN_VST3);
    if (!host.scanFile(plugin, error)) return ::testing::AssertionFailure() << error.toStdString();
    if (!host.findKnown(plugin.getFullPathName(), gain))
        return ::testing::AssertionFailure() << "scanned, but not known: " << plugin.getFullPathName().toStdString();
    if (!host.addToChain(gain, error)) return ::testing::AssertionFailure() << error.toStdString();
    return ::testing::AssertionSuccess();
}

// Playback with no device: the test drains the output source itself.
void startWithoutDevice(qt::PlaybackRig& rig) {
    juce::String error;
    ASSERT_TRUE(rig.library.rebuild(error)) << error;
    rig.output.prepareToPlay(512, kelvo::kEngineRate);
    ASSERT_TRUE(rig.playback.start(error)) << error;
}

float peak(const std::vector<float>& v, size_t from, size_t to) {
    float m = 0.0f;
    for (size_t i = from; i < to && i < v.size(); ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

class BridgeOnJack : public ::testing::Test {
protected:
    void SetUp() override {
        quorvel::registerAudioFormats(formats);
        devices.initialise(0, 2, nullptr, true);
        devices.setCurrentAudioDeviceType("JACK", true);
        device = devices.getCurrentAudioDevice();
        ASSERT_NE(device, nullptr) << "no JACK server: run the tests through scripts/with-test-env";
    }
    void TearDown() override {
        devices.removeAudioCallback(tap.get());
        sourcePlayer.setSource(nullptr);
        rig.playback.pause();
        devices.closeAudioDevice();
    }
    // Tracks as WAV files, imported unmeasured: transitions are plain fades.
    void load(const std::vector<qt::Channels>& tracks, double recordSeconds = 60.0) {
        for (size_t i = 0; i < tracks.size(); ++i)
            ASSERT_TRUE(importWav(rig, scratch, "track" + juce::String(static_cast<int>(i)) + ".wav", tracks[i]));
        juce::String error;
        ASSERT_TRUE(rig.library.rebuild(error)) << error;
        sourcePlayer.setSource(&rig.output);
        tap = std::make_unique<RecordingTap>(sourcePlayer, static_cast<size_t>(kelvo::kEngineRate * recordSeconds));
        devices.addAudioCallback(tap.get());
    }
    void start() {
        juce::String error;
        ASSERT_TRUE(rig.playback.start(error)) << error;
    }

    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    qt::PlaybackRig rig{formats};
    juce::AudioDeviceManager devices;
    juce::AudioIODevice* device = nullptr;
    juce::AudioSourcePlayer sourcePlayer;
    std::unique_ptr<RecordingTap> tap;
};

TEST_F(BridgeOnJack, SoundArrivesPauseSilencesWithinABlockAndTheLimiterHoldsFullScale) {
    load({squareTrack(1.5f, 20.0)});
    start();
    tap->waitFor(1.0);
    const size_t playedUntil = tap->frames();
    ASSERT_GT(playedUntil, static_cast<size_t>(0.5 * kelvo::kEngineRate));
    EXPECT_GT(peak(tap->left, 0, playedUntil), 0.5f) << "sound arrives";
    EXPECT_LE(peak(tap->left, 0, playedUntil), 1.0f);
    EXPECT_LE(peak(tap->right, 0, playedUntil), 1.0f);

    rig.playback.pause();
    const size_t pausedAt = tap->frames();
    tap->waitFor(0.3);
    const size_t block = static_cast<size_t>(tap->blockSize.load());
    EXPECT_EQ(peak(tap->left, pausedAt + block, tap->frames()), 0.0f) << "silent from the next block on";
    EXPECT_EQ(rig.output.underruns.load(), 0);

    start();
    const size_t resumedAt = tap->frames();
    tap->waitFor(0.5);
    EXPECT_GT(peak(tap->left, resumedAt, tap->frames()), 0.5f) << "resumes the same player";
    EXPECT_EQ(rig.playback.getState().queuePos, 0);
}

TEST_F(BridgeOnJack, SkipFadesInLinearlyFromSilence) {
    load({constantTrack(0.25f, 30.0), constantTrack(0.25f, 30.0)});
    start();
    tap->waitFor(1.0);
    const size_t before = tap->frames();
    rig.playback.requestSkip();
    tap->waitFor(2.0);  // the window begins after the skip's two beats of lead-in

    // The staged audio starts at the first silent frame after the request.
    size_t start = before;
    while (start < tap->frames() && tap->left[start] != 0.0f) ++start;
    ASSERT_LT(start, tap->frames()) << "no fade-in after the skip";
    const int length = quorvel::MixOutputSource::fadeInFramesAt(kelvo::kEngineRate);
    ASSERT_EQ(length, 353);
    for (int k = 0; k < length; k += 16)
        EXPECT_NEAR(tap->left[start + static_cast<size_t>(k)], 0.25f * static_cast<float>(k) / length, 1e-5f) << k;
    EXPECT_NEAR(tap->left[start + static_cast<size_t>(length) + 10], 0.25f, 1e-5f);
    EXPECT_EQ(rig.playback.getState().transitionsRendered, 1);
}

// Seeded noise: no stretch of it looks like another, so where a recording
// of it sits in the track can be told to the frame.
qt::Channels noiseTrack(int seed, float amplitude, double seconds) {
    qt::Channels audio = constantTrack(0.0f, seconds);
    juce::Random random(seed);
    for (size_t i = 0; i < audio[0].size(); ++i)
        audio[0][i] = audio[1][i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return audio;
}

// The mean squared difference between `count` recorded frames from `at` and
// the track's from `from`; stops counting once it passes `bound`.
double mismatch(const std::vector<float>& recorded, size_t at, const std::vector<float>& track, long long from,
                size_t count, double bound = 1e9) {
    if (from < 0 || static_cast<size_t>(from) + count > track.size() || at + count > recorded.size()) return 1e9;
    double sum = 0.0;
    for (size_t j = 0; j < count && sum <= bound * static_cast<double>(count); ++j) {
        const double d = recorded[at + j] - track[static_cast<size_t>(from) + j];
        sum += d * d;
    }
    return sum / static_cast<double>(count);
}

// A skip is served at the frame heard, but the device plays on while the
// transition is rendered: after the fade-in the track goes on from where
// the listener is, not from the frame heard when the request was served,
// which would play what the device played meanwhile a second time. Whether
// a device block falls in that time is chance: three skips, each checked.
TEST_F(BridgeOnJack, ASkipGoesOnFromWhereTheListenerIsWithoutPlayingAnyAgain) {
    std::vector<qt::Channels> tracks;
    for (int seed = 1; seed <= 4; ++seed) tracks.push_back(noiseTrack(seed, 0.3f, 12.0));
    load(tracks);
    start();
    const double fadeFrames = quorvel::MixOutputSource::fadeInFramesAt(kelvo::kEngineRate);
    for (int skip = 0; skip < 3; ++skip) {
        SCOPED_TRACE("skip " + std::to_string(skip + 1));
        tap->waitFor(skip == 0 ? 1.5 : 4.5);  // a skip's transition is over by then
        const size_t before = tap->frames();
        rig.playback.requestSkip();
        tap->waitFor(0.5);  // the window begins two beats after the skip's beat: a second on
        const size_t end = tap->frames();
        // The fade-in: an exact zero, then frames under a line rising from it
        // to the track's level over 8 ms (noise is under it by chance only for
        // a frame or two).
        const auto fadesInAt = [&](size_t k) {
            if (tap->left[k] != 0.0f || k + 64 >= end) return false;
            for (size_t j = 1; j < 64; ++j)
                if (std::fabs(tap->left[k + j]) > 0.3 * static_cast<double>(j) / fadeFrames + 1e-6) return false;
            return true;
        };
        size_t k = before;
        while (k < end && !fadesInAt(k)) ++k;
        ASSERT_LT(k + 2000, end) << "no fade-in after the skip";
        // Which track the frames just before it are, and where in it.
        constexpr size_t probe = 256;
        const std::vector<float>* heard = nullptr;
        long long at = -1;
        double best = 1e-4;
        for (const qt::Channels& t : tracks)
            for (long long p = 0; p + static_cast<long long>(probe) < static_cast<long long>(t[0].size()); ++p)
                if (const double m = mismatch(tap->left, k - probe, t[0], p, probe, best); m < best) {
                    best = m;
                    heard = &t[0];
                    at = p;
                }
        ASSERT_NE(heard, nullptr) << "the frames before the skip are no track's";
        const long long next = at + static_cast<long long>(probe);  // the frame the listener is at
        const size_t after = k + 400;                               // past the 8 ms fade-in
        // What follows is the track from there on until the skip's beat,
        // then its lead-in as the transition renders it: either way never
        // what the listener heard a block or a few before.
        const long long block = tap->blockSize.load();
        for (long long blocks = 1; blocks <= 8; ++blocks)
            EXPECT_GT(mismatch(tap->left, after, *heard, next + 400 - blocks * block, 1000), 1e-3)
                << "heard again: the " << blocks * block << " frames before the skip was served";
    }
}

// At 48 kHz the 44.1 kHz mix goes through a resampler, as the services
// arrange it; a 441 Hz tone must come out at 441 Hz.
TEST(BridgeOnJack48k, ResampledPlaybackKeepsItsPitch) {
    setenv("JACK_DEFAULT_SERVER", jackServer(k48k).c_str(), 1);
    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    quorvel::registerAudioFormats(formats);
    qt::PlaybackRig rig(formats);
    ASSERT_TRUE(importWav(rig, scratch, "tone.wav",
                          qt::sine(441.0, kelvo::kEngineRate, static_cast<int>(20 * kelvo::kEngineRate), 2)));
    juce::String error;
    ASSERT_TRUE(rig.library.rebuild(error)) << error;

    juce::AudioDeviceManager devices;
    devices.initialise(0, 2, nullptr, true);
    devices.setCurrentAudioDeviceType("JACK", true);
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->getCurrentSampleRate(), 48000.0);
    juce::ResamplingAudioSource resampler(&rig.output, false, 2);
    resampler.setResamplingRatio(kelvo::kEngineRate / 48000.0);
    juce::AudioSourcePlayer sourcePlayer;
    sourcePlayer.setSource(&resampler);
    RecordingTap tap(sourcePlayer, 48000 * 10);
    devices.addAudioCallback(&tap);
    ASSERT_TRUE(rig.playback.start(error)) << error;
    tap.waitFor(1.5);
    devices.removeAudioCallback(&tap);
    rig.playback.pause();
    sourcePlayer.setSource(nullptr);
    setenv("JACK_DEFAULT_SERVER", jackServer(k44k).c_str(), 1);

    // Upward zero crossings over the second half second of sound.
    const size_t from = 24000, to = tap.frames();
    ASSERT_GT(to, from + 24000);
    std::vector<double> crossings;
    for (size_t i = from + 1; i < to; ++i)
        if (tap.left[i - 1] < 0.0f && tap.left[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i) - tap.left[i] / (tap.left[i] - tap.left[i - 1]));
    ASSERT_GT(crossings.size(), 100u);
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    EXPECT_NEAR(48000.0 / period, 441.0, 0.5);
    EXPECT_EQ(rig.output.underruns.load(), 0);
}

TEST(BridgeWithoutDevice, ABlockLargerThanTheRingCountsOneUnderrun) {
    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    quorvel::registerAudioFormats(formats);
    qt::PlaybackRig rig(formats);
    ASSERT_TRUE(importWav(rig, scratch, "dc.wav", constantTrack(0.25f, 30.0)));
    startWithoutDevice(rig);
    while (rig.playback.ringBufferedFrames() <
           quorvel::MixPlayback::ringAheadFrames - 2 * quorvel::MixPlayback::pullFrames)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const int frames = static_cast<int>(quorvel::MixPlayback::ringCapacityFrames + 44100);
    juce::AudioBuffer<float> block(2, frames);
    rig.output.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, frames));
    EXPECT_EQ(rig.output.underruns.load(), 1);
    EXPECT_NEAR(block.getSample(0, 1000), 0.25f, 1e-6f) << "sound first (after the start's short fade-in)";
    EXPECT_EQ(block.getSample(0, frames - 1), 0.0f) << "then silence";
    rig.playback.pause();
}

// A track whose analysis says it is at -17 LUFS is brought up to the
// loudness target the settings give the player (-14 unless set), unless
// matching is off.
TEST(BridgeWithoutDevice, TheLoudnessSettingsDecideHowFarAQuietTrackIsBroughtUp) {
    struct Case {
        bool match;
        int target;
        float expectedDb;
    };
    for (const auto [match, target, expectedDb] :
         {Case{true, quorvel::kDefaultLoudnessTarget, 3.0f}, Case{true, -9, 8.0f}, Case{false, -9, 0.0f}}) {
        qt::ScratchFolder scratch;
        juce::AudioFormatManager formats;
        quorvel::registerAudioFormats(formats);
        qt::PlaybackRig rig(formats);
        ASSERT_TRUE(importWav(rig, scratch, "quiet.wav", constantTrack(0.1f, 30.0)));
        kelvo::TrackFeatures measured = rig.catalogue.tracks()[0].features;
        measured.loudness_db = -17.0;
        ASSERT_TRUE(rig.catalogue.adoptRecord("quiet.wav", measured));
        quorvel::MixSettings settings;
        settings.matchLoudness = match;
        settings.loudnessTarget = target;
        juce::String error;
        ASSERT_TRUE(rig.mix.set(settings, error)) << error;
        startWithoutDevice(rig);
        while (rig.playback.ringBufferedFrames() < 4096) std::this_thread::sleep_for(std::chrono::milliseconds(20));

        juce::AudioBuffer<float> block(2, 2048);
        rig.output.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, 2048));
        const float expected = 0.1f * std::pow(10.0f, expectedDb / 20.0f);
        EXPECT_NEAR(block.getSample(0, 1000), expected, 1e-4f) << (match ? "matched to " : "as it is, not ") << target;
        rig.playback.pause();
    }
}

// An effect after the engine can raise the mix past the ceiling the engine
// kept it under: the limiter after the chain holds what the device plays
// there, bending the gain without a step.
TEST(BridgeWithoutDevice, AnEffectThatRaisesTheMixIsHeldUnderTheCeiling) {
    qt::ScratchFolder scratch;
    setenv("HOME", scratch.file("home").getFullPathName().toRawUTF8(), 1);
    quorvel::PluginHost host(nullptr);
    ASSERT_TRUE(chainGainPlugin(host));
    juce::AudioProcessor* effect = host.getSlotProcessor(0);
    ASSERT_NE(effect, nullptr);
    juce::AudioProcessorParameter* gainDb = effect->getParameters()[0];
    gainDb->setValueNotifyingHost(1.0f);  // +12 dB

    juce::AudioFormatManager formats;
    quorvel::registerAudioFormats(formats);
    qt::PlaybackRig rig(formats);
    rig.output.setChain(&host);
    ASSERT_TRUE(importWav(rig, scratch, "sine.wav",
                          qt::sine(220.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate * 30), 2)));
    startWithoutDevice(rig);
    std::vector<float> heard;
    juce::AudioBuffer<float> block(2, 512);
    while (heard.size() < static_cast<size_t>(kelvo::kEngineRate)) {
        if (rig.playback.ringBufferedFrames() < 512) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        rig.output.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, 512));
        heard.insert(heard.end(), block.getReadPointer(0), block.getReadPointer(0) + 512);
    }
    rig.playback.pause();
    rig.output.setChain(nullptr);

    const float ceiling = std::pow(10.0f, -1.0f / 20.0f);  // -1 dBFS
    const size_t settled = static_cast<size_t>(0.3 * kelvo::kEngineRate);
    EXPECT_LE(peak(heard, 0, heard.size()), ceiling);
    EXPECT_GT(peak(heard, settled, heard.size()), 0.99f * ceiling) << "a sine at 2.0 comes out at the ceiling";
    // A 220 Hz sine at the ceiling moves by at most 0.028 a sample.
    float largestStep = 0.0f;
    for (size_t i = settled; i < heard.size(); ++i)
        largestStep = std::max(largestStep, std::fabs(heard[i] - heard[i - 1]));
    EXPECT_LT(largestStep, 0.03f);
    host.clearCrashMarkers();
}

// Where, after `from`, the recorded level first leaves `level` by more than
// `tolerance`, stepping over the bridge's 8 ms fade-ins (they start from
// silence). The recording's end when it never does.
size_t firstDeparture(const std::vector<float>& v, size_t from, size_t to, float level, float tolerance) {
    for (size_t i = from; i < to; ++i) {
        if (std::fabs(v[i]) < 0.01f) {
            i += 400;
            continue;
        }
        if (std::fabs(v[i] - level) > tolerance) return i;
    }
    return to;
}

// 现在混入 pressed the moment play is pressed, before the first frame is
// heard, is served once it is.
TEST(BridgeWithoutDevice, MixNowPressedBeforeTheFirstFrameIsServedOnceItIsHeard) {
    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    quorvel::registerAudioFormats(formats);
    qt::PlaybackRig rig(formats);
    ASSERT_TRUE(importWav(rig, scratch, "a.wav", constantTrack(0.25f, 40.0)));
    ASSERT_TRUE(importWav(rig, scratch, "b.wav", constantTrack(-0.25f, 40.0)));
    startWithoutDevice(rig);
    rig.playback.requestEarlyTransition();

    // Drained a block at a time at a device's pace: the request is served
    // by the feeder in its own time, as it would be while a card plays.
    const size_t wanted = static_cast<size_t>(3.0 * kelvo::kEngineRate);
    std::vector<float> heard;
    juce::AudioBuffer<float> block(2, 512);
    const auto start = std::chrono::steady_clock::now();
    const auto giveUp = start + std::chrono::seconds(30);
    while (heard.size() < wanted && std::chrono::steady_clock::now() < giveUp) {
        if (rig.playback.ringBufferedFrames() < 2048) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(
                                                  1e6 * static_cast<double>(heard.size()) / kelvo::kEngineRate)));
        rig.output.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, 512));
        heard.insert(heard.end(), block.getReadPointer(0), block.getReadPointer(0) + 512);
    }
    rig.playback.pause();
    ASSERT_GE(heard.size(), wanted) << "the bridge stopped delivering audio";
    // Served at the first beat after the frame heard when the feeder takes
    // the request (about 1.1 s here); forgotten, B would come only at A's
    // mix-out, half a minute on.
    const double beatSeconds = 0.5;  // unmeasured tracks play at the nominal 120 bpm
    const size_t entered = firstDeparture(heard, 0, heard.size(), 0.25f, 0.01f);
    EXPECT_LE(static_cast<double>(entered) / kelvo::kEngineRate, 4 * beatSeconds)
        << "B enters within a few beats of the start";
}

// The track after the one being heard, not after the one being rendered: A
// is short enough that its transition into B lies rendered in the ring when
// the skip is pressed, and a skip from there would land on C.
TEST_F(BridgeOnJack, SkipGoesToTheTrackAfterTheOneHeard) {
    load({constantTrack(0.1f, 14.0), constantTrack(0.2f, 40.0), constantTrack(0.3f, 40.0)});
    start();
    tap->waitFor(2.0);
    ASSERT_EQ(rig.playback.getState().current, "track0") << "A is heard although A to B is rendered";
    rig.playback.requestSkip();
    tap->waitFor(8.0);
    const size_t end = tap->frames();
    EXPECT_NEAR(tap->left[end - 1000], 0.2f, 1e-3f) << "B plays, not C";
    EXPECT_EQ(rig.playback.getState().current, "track1");
}

// A request the player cannot serve must not cost the listener one frame.
TEST_F(BridgeOnJack, RefusedSkipOnTheLastTrackKeepsTheSoundWhole) {
    load({constantTrack(0.25f, 30.0)});
    start();
    tap->waitFor(1.0);
    rig.playback.requestSkip();
    rig.playback.requestEarlyTransition();
    tap->waitFor(1.0);
    // The tap records from before the first frame of sound, and when that
    // frame comes depends on the machine: measure from where the start's
    // fade-in has reached the track's level.
    size_t soundFrom = 0;
    while (soundFrom < tap->frames() && std::fabs(tap->left[soundFrom] - 0.25f) > 1e-4f) ++soundFrom;
    ASSERT_LT(soundFrom, static_cast<size_t>(0.5 * kelvo::kEngineRate))
        << "the track is heard within half a second of play";
    EXPECT_EQ(firstDeparture(tap->left, soundFrom, tap->frames(), 0.25f, 1e-4f), tap->frames())
        << "no flush, no fade, no gap";
    EXPECT_EQ(rig.output.underruns.load(), 0);
}

// 现在混入 starts the transition at the beat the listener is in: B (of the
// opposite level) must be heard entering within one beat of each press.
// MIXNOW_PRESSES sets how many presses are measured (5 by default).
TEST_F(BridgeOnJack, MixNowIsHeardWithinOneBeatOfThePress) {
    const char* env = std::getenv("MIXNOW_PRESSES");
    const int presses = env != nullptr ? std::max(1, std::atoi(env)) : 5;
    std::vector<qt::Channels> tracks;
    for (int i = 0; i <= presses; ++i) tracks.push_back(constantTrack(i % 2 == 0 ? 0.25f : -0.25f, 40.0));
    load(tracks, 10.0 + 9.0 * presses);
    const double beatSeconds = 0.5;  // unmeasured tracks play at the nominal 120 bpm
    start();
    tap->waitFor(2.0);
    std::vector<double> delays;
    for (int press = 0; press < presses; ++press) {
        const float level = press % 2 == 0 ? 0.25f : -0.25f;
        const size_t pressedAt = tap->frames();
        rig.playback.requestEarlyTransition();
        tap->waitFor(1.5);
        const size_t entered = firstDeparture(tap->left, pressedAt, tap->frames(), level, 0.01f);
        ASSERT_LT(entered, tap->frames()) << "press " << press << ": no transition heard";
        delays.push_back(static_cast<double>(entered - pressedAt) / kelvo::kEngineRate);
        EXPECT_LE(delays.back(), beatSeconds + 0.1) << "press " << press;
        // The rest of the window and the incoming beats, and a press that
        // falls elsewhere in the beat each time.
        tap->waitFor(6.0 + 0.13 * press);
    }
    std::sort(delays.begin(), delays.end());
    std::printf("mix-now delay over %d presses: median %.3f s, worst %.3f s\n", presses, delays[delays.size() / 2],
                delays.back());
    // Each press drops the ring's future; what replaces it must reach
    // beyond what the device played while it was rendered.
    EXPECT_EQ(rig.output.underruns.load(), 0) << "a press left the device without audio";
}

// The status line's "finished" is the last frame heard, not the last rendered.
TEST_F(BridgeOnJack, OneTrackIsHeardToItsEndBeforeTheMixIsFinished) {
    load({constantTrack(0.25f, 6.0)});
    start();
    tap->waitFor(2.0);
    EXPECT_FALSE(rig.playback.getState().finished) << "rendered to the end, but not heard";
    EXPECT_TRUE(rig.playback.isPlaying());
    tap->waitFor(5.0);
    EXPECT_TRUE(rig.playback.getState().finished);
    EXPECT_FALSE(rig.playback.isPlaying());
    // Its twelve whole beats at 120 bpm: sound up to 6 s, nothing cut short.
    const size_t lastBeatEnd = static_cast<size_t>(6.0 * kelvo::kEngineRate);
    EXPECT_NEAR(tap->left[lastBeatEnd - 500], 0.25f, 1e-4f);
    EXPECT_EQ(rig.output.underruns.load(), 0) << "the end of the mix is no underrun";
}

// With auto-DJ on, the player follows the queue's last track with its pick
// (the one heard longest ago: A), mixed in by a transition like a queued
// track: the music never stops and no queue starts over. (Ten-second tracks:
// one of eight seconds, shorter than a transition in and one out, leaves a
// gap before its next transition whether auto-DJ or the queue chose it.)
TEST_F(BridgeOnJack, AutoDjMixesItsPickInAfterTheQueuesLastTrack) {
    load({constantTrack(0.1f, 10.0), constantTrack(0.2f, 10.0)});
    quorvel::MixSettings settings;
    settings.autoDJ = true;
    juce::String error;
    ASSERT_TRUE(rig.mix.set(settings, error)) << error;
    start();
    tap->waitFor(20.0);
    EXPECT_TRUE(rig.playback.isPlaying()) << "auto-DJ keeps the music going";
    EXPECT_FALSE(rig.playback.isFinished());
    EXPECT_GE(rig.playback.getState().transitionsRendered, 2) << "into B, then into the pick";

    // B (0.2) was heard after A, then A again. Counted in frames rather than
    // timed, so a stall under load cannot shift what is measured.
    const size_t end = tap->frames();
    const auto near = [this](size_t i, float level) { return std::fabs(tap->left[i] - level) < 0.01f; };
    size_t firstSound = 0;
    while (firstSound < end && tap->left[firstSound] == 0.0f) ++firstSound;
    size_t firstB = firstSound;
    while (firstB < end && !near(firstB, 0.2f)) ++firstB;
    ASSERT_LT(firstB, end) << "the queue never reached its second track";
    size_t aAgainAt = firstB;
    while (aAgainAt < end && !near(aAgainAt, 0.1f)) ++aAgainAt;
    ASSERT_LT(aAgainAt, end) << "auto-DJ's pick never came in";
    size_t longestSilence = 0;
    for (size_t i = firstSound, run = 0; i < end; ++i) {
        run = std::fabs(tap->left[i]) < 1e-4f ? run + 1 : 0;
        longestSilence = std::max(longestSilence, run);
    }

    EXPECT_LT(longestSilence, static_cast<size_t>(0.5 * kelvo::kEngineRate)) << "no gap between the tracks";
    EXPECT_EQ(rig.output.underruns.load(), 0);
}

TEST(ControllerOnJack, DeviceRateChoosesTheResampler) {
    struct Case {
        std::string server;
        bool resampled;
    };
    for (const Case& c : {Case{jackServer(k44k), false}, Case{jackServer(k48k), true}}) {
        qt::ScratchFolder home;
        setenv("HOME", home.file("").getFullPathName().toRawUTF8(), 1);
        setenv("JACK_DEFAULT_SERVER", c.server.c_str(), 1);
        juce::ApplicationProperties properties;
        properties.setStorageParameters(quorvel::settingsFileOptions());
        {
            quorvel::AppServices services(properties, {});
            services.deviceManager.setCurrentAudioDeviceType("JACK", true);
            // The services hear of the new device through a change message.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
            juce::AudioIODevice* device = services.deviceManager.getCurrentAudioDevice();
            ASSERT_NE(device, nullptr) << c.server;
            EXPECT_EQ(services.isUsingResampler(), c.resampled) << c.server << " at " << device->getCurrentSampleRate();
        }
    }
    setenv("JACK_DEFAULT_SERVER", jackServer(k44k).c_str(), 1);
}

}  // namespace

// The mix passes the effects chain after the fade and before the limiter;
// bypassing a plugin while playing brings the dry level back without a jump.
TEST_F(BridgeOnJack, TheMixIsHeardThroughTheEffectsChain) {
    setenv("HOME", scratch.file("home").getFullPathName().toRawUTF8(), 1);
    quorvel::PluginHost host(nullptr);
    ASSERT_TRUE(chainGainPlugin(host));
    rig.output.setChain(&host);

    load({constantTrack(0.25f, 30.0)});
    start();
    tap->waitFor(1.5);
    const size_t before = tap->frames();
    EXPECT_NEAR(tap->left[before - 100], 0.25f * juce::Decibels::decibelsToGain(-6.0f), 1e-3f) << "the plugin's -6 dB";

    host.setSlotBypassed(0, true);
    tap->waitFor(0.5);
    const size_t after = tap->frames();
    EXPECT_NEAR(tap->left[after - 100], 0.25f, 1e-3f) << "bypassed: the dry mix";
    float largestStep = 0.0f;
    for (size_t i = before; i < after; ++i)
        largestStep = std::max(largestStep, std::fabs(tap->left[i] - tap->left[i - 1]));
    EXPECT_LT(largestStep, 0.25f / 100.0f) << "the bypass faded, it did not jump";

    devices.removeAudioCallback(tap.get());
    rig.output.setChain(nullptr);
    host.clearCrashMarkers();
}
