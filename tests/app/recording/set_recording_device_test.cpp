// A minute of the set recorded through the window, on a JACK device: the
// app plays two tracks of their own tones into a synchronous dummy server,
// the test's own JACK client hears every frame the device played, and the
// record button and R start and stop the recording. The file must be what
// the listener heard, frame for frame, and the cue sheet must put the second
// track where the listener heard the cut into it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/controller/controller_home.h"
#include "app/controller/open_window.h"
#include "app/support/audio_fixtures.h"
#include "app/support/jack_listener.h"
#include "app/support/private_jack_server.h"
#include "app/support/view_test_support.h"
#include "ui/theme/Zh.h"

namespace qt = quorvel::test;
using quorvel::zh;

namespace {

constexpr double kRate = 44100.0;
constexpr double kRecordSeconds = 60.0;

// Two sines a fourth apart, never repeating within a block: a stretch of it
// is found in a recording at one place only.
qt::Channels twoTones(double low, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> wave(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        wave[i] =
            static_cast<float>(0.25 * std::sin(2.0 * M_PI * low * t) + 0.25 * std::sin(2.0 * M_PI * low * 1.308 * t));
    }
    return {wave, wave};
}

// The largest step between neighbouring samples from `from` to `to`.
float largestStep(const std::vector<float>& x, size_t from, size_t to) {
    float m = 0.0f;
    for (size_t i = from + 1; i < to; ++i) m = std::max(m, std::fabs(x[i] - x[i - 1]));
    return m;
}

int run(const juce::StringArray& args, juce::String& output) {
    juce::ChildProcess p;
    if (!p.start(args)) return -1;
    output = p.readAllProcessOutput();
    return p.waitForProcessToFinish(30000) ? static_cast<int>(p.getExitCode()) : -1;
}

// The server the application's JACK client opens on, while it lives.
class DefaultJackServer {
public:
    explicit DefaultJackServer(const std::string& name) {
        const char* before = std::getenv("JACK_DEFAULT_SERVER");
        previous = before != nullptr ? before : "";
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    }
    ~DefaultJackServer() { setenv("JACK_DEFAULT_SERVER", previous.c_str(), 1); }

private:
    std::string previous;
};

class SetRecordingOnJack : public qt::ControllerHome {};

}  // namespace

TEST_F(SetRecordingOnJack, AMinuteWithAHardCutIsRecordedAsHeardWithTheCutInTheCueSheet) {
    // Synchronous: every client, the capture too, runs every cycle, so the
    // capture misses no frame the app played.
    qt::PrivateJackServer server("record", 44100, 512, qt::PrivateJackServer::Clients::synchronous);
    ASSERT_TRUE(server.ready()) << "jackd did not start";
    const DefaultJackServer appOnIt(server.name());

    // The seed's two records over files of tones of their own: A low, B an
    // octave up, long enough that the minute never reaches the mix's end.
    const juce::var seed = juce::JSON::parse(quorvel::seedJson());
    const juce::File music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    music.createDirectory();
    for (int i = 0; i < seed.size(); ++i)
        ASSERT_TRUE(
            qt::writeWav(music.getChildFile(seed[i]["path"].toString()), twoTones(400.0 * (i + 1), 120.0), kRate));

    auto c = std::make_unique<qt::OpenWindow>(properties);
    c->setSize(1100, 780);
    quorvel::AppServices& services = c->getServices();
    services.deviceManager.setCurrentAudioDeviceType("JACK", true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    ASSERT_NE(services.deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_FALSE(services.isUsingResampler());
    quorvel::MixSettings settings = services.mix.get();
    settings.transitionType = "hardcut";
    services.changeMixSettings(settings);

    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    ASSERT_TRUE(qt::clickButton(*c->findButton(zh("播放"))));
    ASSERT_TRUE(qt::runMessagesUntil([&] { return services.playback.getState().heardFrame > kRate; }, 30000));

    qt::JackListener capture(server.name(), "quorvel_test_capture", kRecordSeconds + 30.0);
    ASSERT_TRUE(capture.isOpen()) << "no JACK server to capture from";
    ASSERT_TRUE(capture.connectFrom("JUCEJack:out_1", 0) && capture.connectFrom("JUCEJack:out_2", 1))
        << "cannot connect JUCEJack:out_1 and JUCEJack:out_2 to the capture";
    const std::vector<float>& heardLeft = capture.left();
    const std::vector<float>& heardRight = capture.right();
    ASSERT_TRUE(qt::runMessagesUntil([&] { return capture.frames() > 2 * kRate; }, 10000));

    // Started with the button while the mix plays, the cut asked for with M
    // a quarter of a minute in, stopped with R after a minute.
    ASSERT_TRUE(qt::clickButton(c->getRecordButton()));
    const size_t startedAt = capture.frames();
    quorvel::SetRecorder& recorder = services.recorder;
    ASSERT_TRUE(recorder.isRecording()) << c->getStatusText();
    ASSERT_TRUE(qt::runMessagesUntil([&] { return recorder.seconds() >= 15.0; }, 30000));
    EXPECT_TRUE(c->getRecordButton().getButtonText().startsWith(zh("停止录制 00:1")))
        << c->getRecordButton().getButtonText();
    c->keyPressed(juce::KeyPress('m'));
    ASSERT_TRUE(qt::runMessagesUntil([&] { return recorder.seconds() >= kRecordSeconds; }, 80000));
    c->keyPressed(juce::KeyPress('r'));
    const size_t stoppedAt = capture.frames();
    ASSERT_FALSE(recorder.isRecording());
    EXPECT_EQ(c->getRecordButton().getButtonText(), zh("录制"));
    EXPECT_TRUE(c->getStatusText().startsWith(zh("录音已保存："))) << c->getStatusText();
    qt::runMessagesUntil([&] { return capture.frames() > stoppedAt + static_cast<size_t>(kRate); }, 5000);
    EXPECT_EQ(capture.overflows(), 0);
    EXPECT_EQ(recorder.framesDropped(), 0);

    // The file, where the user's music is, decodes whole.
    const juce::File file = recorder.audioFile();
    EXPECT_TRUE(file.getParentDirectory() == quorvel::SetRecorder::defaultFolder()) << file.getFullPathName();
    juce::String out;
    ASSERT_EQ(run({"flac", "-t", "-s", file.getFullPathName()}, out), 0) << out;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader(flac.createReaderFor(new juce::FileInputStream(file), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, kRate);
    const qt::Channels recorded = qt::readAll(*reader, 8192);
    const size_t length = recorded[0].size();

    // As long as what the device played while it recorded, within a block.
    const size_t heard = stoppedAt - startedAt;
    EXPECT_NEAR(static_cast<double>(length), static_cast<double>(heard), 512.0)
        << "recorded " << length << " frames; the device played " << heard << " meanwhile";

    // Frame for frame what the listener heard: found in the capture at one
    // place near the press, and equal to it from there to its last frame.
    size_t offset = 0;
    double best = 1e30;
    for (size_t o = startedAt - 1024; o <= startedAt + 1024; ++o) {
        double d = 0.0;
        for (size_t i = 0; i < 2048; ++i) d += std::pow(recorded[0][i] - heardLeft[o + i], 2.0);
        if (d < best) best = d, offset = o;
    }
    float worst = 0.0f;
    for (size_t i = 0; i < length; ++i)
        worst = std::max({worst, std::fabs(recorded[0][i] - heardLeft[offset + i]),
                          std::fabs(recorded[1][i] - heardRight[offset + i])});
    EXPECT_LT(worst, 2.0f / 8388607.0f) << "the recording differs from what was heard, at offset " << offset;

    // Where the listener heard B come in: the first 10 ms window, in 1 ms
    // steps, where B's 800 Hz holds ten times A's 400 Hz and a tenth of its
    // own level at the end (not an underrun's silence).
    const size_t window = 441, hop = 44;
    const double bLevel = qt::tonePower(heardLeft, offset + length - 2 * window, window, 800.0, kRate);
    size_t cut = 0;
    for (size_t at = offset; at + window < offset + length; at += hop) {
        const double b = qt::tonePower(heardLeft, at, window, 800.0, kRate);
        if (b > 10.0 * qt::tonePower(heardLeft, at, window, 400.0, kRate) && b > 0.1 * bLevel) {
            cut = at + window / 2;
            break;
        }
    }
    ASSERT_GT(cut, offset + static_cast<size_t>(15 * kRate)) << "no cut after the press of M";
    const double heardCut = static_cast<double>(cut - offset) / kRate;

    const juce::String sheet = recorder.cueFile().loadFileAsString();
    juce::StringArray index;
    for (const juce::String& line : juce::StringArray::fromLines(sheet))
        if (line.trim().startsWith("INDEX 01 ")) index.add(line.trim().substring(9));
    ASSERT_EQ(index.size(), 2) << sheet;
    EXPECT_EQ(index[0], "00:00:00");
    const juce::StringArray t = juce::StringArray::fromTokens(index[1], ":", "");
    const double cued = t[0].getIntValue() * 60.0 + t[1].getIntValue() + t[2].getIntValue() / 75.0;
    EXPECT_NEAR(cued, heardCut, 0.050) << "cue " << index[1] << ", heard at " << heardCut << " s";
    EXPECT_TRUE(sheet.contains("FILE \"" + file.getFileName() + "\" WAVE")) << sheet;
    EXPECT_TRUE(sheet.contains("TITLE \"Velvet Circuit (Extended Club Mix)\"")) << sheet;
    EXPECT_TRUE(sheet.contains("PERFORMER \"Ostrel Vane feat. Kessa Lumen\"")) << sheet;

    // Starting and stopping left the live sound alone: no gap, no step
    // around either press larger than the tones' own just before it.
    const auto seconds = [](double s) { return static_cast<size_t>(s * kRate); };
    for (const size_t press : {startedAt, stoppedAt}) {
        const float own = largestStep(heardLeft, press - seconds(1.5), press - seconds(0.5));
        EXPECT_LT(largestStep(heardLeft, press - seconds(0.25), press + seconds(0.25)), own * 1.5f)
            << "around frame " << press;
    }
    std::cout << "[ recording ] " << length << " frames for " << heard << " played; cut heard at " << heardCut
              << " s, cued " << index[1] << " (" << cued << " s); largest difference " << worst << "; underruns "
              << services.output.underruns.load() << std::endl;
}
