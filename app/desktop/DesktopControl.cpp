#include "desktop/DesktopControl.h"

#include "catalogue/AudioFileList.h"
#include "controller/HeardTracks.h"
#include "kelvo/engine_rate.h"

namespace quorvel {

namespace {

// The types of the files the window adds (catalogue/AudioFileList), by the
// names desktops use for them.
std::vector<std::string> audioMimeTypes() {
    return {"audio/mpeg", "audio/aac",  "audio/flac", "audio/x-flac", "audio/wav",
            "audio/x-wav", "audio/ogg", "audio/vorbis", "audio/mp4",  "audio/x-m4a"};
}

}  // namespace

DesktopControl::DesktopControl(AppServices& services_, MainComponent& window_, Shell shell_)
    : services(services_),
      window(window_),
      shell(std::move(shell_)),
      last(mprisStateOf(factsOf(services_))),
      mpris(requests(), MprisBus::Identity{static_cast<bool>(shell.raise), audioMimeTypes()}, last) {
    startTimer(250);
}

DesktopControl::~DesktopControl() { stopTimer(); }

void DesktopControl::mixNow() {
    window.onMixNow();
    refresh();
}

void DesktopControl::refresh() {
    const MprisState now = mprisStateOf(factsOf(services));
    if (now == last) return;
    last = now;
    mpris.publish(now);
}

MprisBus::Requests DesktopControl::requests() {
    // Each as the window's button, then the state the desktop reads after.
    const auto act = [this](std::function<void()> action) {
        return [this, action] {
            action();
            refresh();
        };
    };
    MprisBus::Requests r;
    r.play = act([this] {
        if (!services.playback.isPlaying()) window.onPlayPause();
    });
    r.pause = act([this] {
        if (services.playback.isPlaying()) window.onPlayPause();
    });
    r.stop = r.pause;
    r.playPause = act([this] { window.onPlayPause(); });
    r.next = act([this] { window.onSkip(); });
    r.mixNow = act([this] { window.onMixNow(); });
    r.quit = shell.quit;
    r.raise = shell.raise;
    r.open = [this](const juce::File& file, juce::String& error) {
        if (!hasAudioExtension(file)) {
            error = "not an audio file Quorvel adds: " + file.getFullPathName();
            return false;
        }
        window.addPaths(juce::StringArray(file.getFullPathName()));
        refresh();
        return true;
    };
    return r;
}

PlayerFacts DesktopControl::factsOf(AppServices& services) {
    MixPlayback& playback = services.playback;
    const PlaybackState s = playback.getState();
    // The now-playing deck's track and the one after it.
    const auto [now, next] = heardTracksOf(services.catalogue, services.queue, s);
    const bool named = s.currentId.isNotEmpty();

    PlayerFacts f;
    f.playing = playback.isPlaying();
    f.begun = s.heardFrame > 0.0;
    f.finished = playback.isFinished();
    f.canStart = (playback.hasPlayer() || playback.isRebuilding()) && !services.catalogue.tracks().empty();
    f.somethingFollows = s.next.isNotEmpty() || next != nullptr;
    if (now != nullptr) {
        f.hasTrack = true;
        f.track = {now->identity(), now->title, now->fileName, now->artist, now->duration};
        // As the deck's progress has it, without waiting for the engine's
        // lock: the mix's frames since the heard track's leg began.
        if (named && f.begun) f.heardSec = (s.heardFrame - static_cast<double>(s.legStartFrame)) / kelvo::kEngineRate;
    }
    return f;
}

}  // namespace quorvel
