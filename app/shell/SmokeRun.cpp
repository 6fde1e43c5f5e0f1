/*
 * Plays audio for a set time and reports on standard output, driven by a half-second timer on the
 * message thread. A library run is started by a call posted from the constructor, a seed run by
 * the first tick; both set `started`, and from then on ticks are counted towards the end. Quitting
 * only posts a request to JUCE's message loop, so the code after it still runs on to its return.
 */
#include "shell/SmokeRun.h"

#include <iostream>

#include "catalogue/Seed.h"
#include "controller/StatusText.h"

namespace quorvel {

namespace {

// Smoke mode ends the process; its exit code tells the caller whether the run
// did what it was asked.
void quitWithExitCode(int code) {
    if (auto* app = juce::JUCEApplicationBase::getInstance()) app->setApplicationReturnValue(code);
    juce::JUCEApplicationBase::quit();
}

}  // namespace

AppServices::Options SmokeRun::servicesOptions(const SmokeOptions& options) {
    AppServices::Options o;
    o.loadLibrary = options.library;
    o.keepLibraryInMemory = true;
    o.pushSync = false;
    return o;
}

SmokeRun::SmokeRun(AppServices& services_, MainComponent& window_, const SmokeOptions& options_)
    : services(services_), window(window_), options(options_) {
    startTimer(500);
    // Playing the library starts as soon as the window is up, not a tick later.
    if (options.library)
        juce::MessageManager::callAsync([this, running = std::weak_ptr<bool>(alive)] {
            // Checked on the message thread, where the destructor also resets `alive`, so `this`
            // is not touched once the run is gone.
            if (!running.expired()) startLibrary();
        });
}

SmokeRun::~SmokeRun() {
    stopTimer();
    alive.reset();
}

void SmokeRun::startLibrary() {
    if (started) return;
    started = true;
    std::cout << "[smoke] library tracks=" << services.catalogue.tracks().size() << std::endl;
    window.onPlayPause();
    // Asked right after the toggle: playback that is not running by now ends the run with exit
    // code 1.
    if (!services.playback.isPlaying()) {
        std::cout << "[smoke] nothing to play: " << window.getStatusText() << std::endl;
        quitWithExitCode(1);
        return;
    }
    std::cout << "[smoke] playback started, rbEngineVersion=" << MixPlayback::rbEngineVersion() << std::endl;
}

void SmokeRun::startSeed() {
    started = true;
    const int count = importSeed(services.catalogue, seedJson(), juce::File(options.folder));
    std::cout << "[smoke] importSeed=" << count << " tracks=" << services.catalogue.tracks().size() << std::endl;
    for (const TrackMeta& t : services.catalogue.tracks())
        std::cout << "[smoke] track: " << t.title << " bpm=" << t.bpm << " key=" << t.camelot
                  << " measured=" << t.measured << std::endl;
    if (count <= 0) {
        std::cout << "[smoke] imported nothing from " << options.folder << ": the seed's audio files are not there"
                  << std::endl;
        quitWithExitCode(1);
        return;
    }
    if (juce::String error; !services.rebuildAndStart(error)) juce::Logger::writeToLog(error);
    std::cout << "[smoke] playback started, rbEngineVersion=" << MixPlayback::rbEngineVersion() << std::endl;
}

void SmokeRun::timerCallback() {
    if (!firstAudioReported && services.output.firstAudioEpochMs > 0) {
        firstAudioReported = true;
        std::cout << "[smoke] first audio epochMs=" << services.output.firstAudioEpochMs.load() << std::endl;
    }
    // Ticks before the queued library start must neither fall into the seed start nor count as
    // playing time.
    if (options.library && !started) return;
    if (!started) {
        startSeed();
        return;
    }
    // Counts from 0 once started; even values print nothing. n = 1 gives t = 1 and n = 9 gives t =
    // 5, so a five-second run quits on its tenth counted tick.
    const int n = ticks++;
    if (n % 2 == 0) return;
    const int t = (n + 1) / 2;
    std::cout << smokeStatusLine(t, services.playback.getState(), services.output.underruns.load()) << std::endl;
    if (t >= options.seconds) {
        std::cout << "[smoke] done, quitting" << std::endl;
        quitWithExitCode(0);
    }
}

}  // namespace quorvel
