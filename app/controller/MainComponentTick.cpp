// The timer's work, twice a second: the status line, the decks and the
// queue's current row, the busy bar, the window report and the smoke mode.
#include <iostream>

#include "catalogue/Seed.h"
#include "controller/MainComponent.h"
#include "controller/StatusText.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// Smoke mode ends the process; its exit code tells the caller whether the run
// did what it was asked.
void quitWithExitCode(int code) {
    if (auto* app = juce::JUCEApplicationBase::getInstance()) app->setApplicationReturnValue(code);
    juce::JUCEApplicationBase::quit();
}

// Scripts that drive the window as a user would read what it shows from
// this file, rewritten at every tick, instead of from pixels.
juce::File windowReportFile() {
    const juce::String path = juce::SystemStats::getEnvironmentVariable("QUORVEL_WINDOW_REPORT", {});
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

juce::String screenBounds(const juce::Component& c) {
    const juce::Rectangle<int> r = c.getScreenBounds();
    return "\t" + juce::String(r.getX()) + " " + juce::String(r.getY()) + " " + juce::String(r.getWidth()) + " " +
           juce::String(r.getHeight());
}

// Labels, buttons (switches with their state) and boxes as a user reads
// them, each with where it is on the screen.
void describeInto(const juce::Component& c, juce::StringArray& lines) {
    if (!c.isVisible()) return;
    if (auto* label = dynamic_cast<const juce::Label*>(&c))
        lines.add(label->getText() + screenBounds(c));
    else if (auto* toggle = dynamic_cast<const juce::ToggleButton*>(&c))
        lines.add(toggle->getButtonText() + (toggle->getToggleState() ? " [x]" : " [ ]") + screenBounds(c));
    else if (auto* button = dynamic_cast<const juce::Button*>(&c))
        lines.add(button->getButtonText() + screenBounds(c));
    else if (auto* box = dynamic_cast<const juce::ComboBox*>(&c))
        lines.add("box: " + box->getText() + screenBounds(c));

    if (dynamic_cast<const juce::ComboBox*>(&c) != nullptr) return;  // its label is the box's text
    for (const juce::Component* child : c.getChildren()) describeInto(*child, lines);
}

}  // namespace

void MainComponent::timerCallback() {
    updateStatusLine();
    updateDecks();
    // Auto-DJ reorders the catalogue behind the window's back.
    if (queue.getSelectedRow() != selectedRow()) followSelection();
    nowDeck.setProgress(engine->getCurrentTrackProgress());
    updateBusyBar();
    // The catalogue of a smoke run is not the user's: it is never pushed.
    if (!smoke.enabled()) librarySync.pushPendingChanges();
    if (const juce::File report = windowReportFile(); report != juce::File())
        report.replaceWithText(describeWindow(), false, false, "\n");
    if (smoke.enabled()) smokeTick();
}

void MainComponent::updateStatusLine() {
    const PlaybackState s = engine->getState();
    if (!message.holdsLine())
        statusLabel.setText(
            engine->isWaitingForAudio() ? zh("正在读取曲库里的音频文件…") : statusLineText(s, engine->underruns.load()),
            juce::dontSendNotification);
    if (engine->isPlaying() || playButton.getButtonText() != zh("暂停")) return;
    playButton.setButtonText(zh("播放"));
    // Stopped without being asked and not at the end: a start that waited
    // for a rebuild found nothing to play.
    if (!(s.playerReady && s.finished) && !engine->finished)
        showMessage(zh("没有可播放的歌曲：队列里的歌曲文件都找不到或无法读取"));
}

void MainComponent::updateDecks() {
    const PlaybackState s = engine->getState();
    const bool playing = engine->isPlaying();
    // Once the mix has begun, the tempo heard, which moves as it glides.
    nowDeck.setHeardTempo(playing || s.heardFrame > 0.0 ? s.masterBpm : 0.0);
    // Play and pause change only which row is marked as heard: the decks are
    // re-pointed when what they show changes.
    const bool decksChange =
        decksStale || s.current != lastDeckCurrent || s.next != lastDeckNext || s.currentId != lastDeckCurrentId;
    if (!decksChange && playing == lastDeckPlaying) return;
    lastDeckPlaying = playing;
    decksStale = false;
    lastDeckCurrent = s.current;
    lastDeckNext = s.next;
    lastDeckCurrentId = s.currentId;

    const std::vector<TrackMeta>& tracks = engine->tracks;
    const auto lastTitled = [&tracks](const juce::String& title) -> const TrackMeta* {
        for (auto t = tracks.rbegin(); t != tracks.rend(); ++t)
            if (juce::String::fromUTF8(t->title.c_str()) == title) return &*t;
        return nullptr;
    };
    // The file heard, when the player names it: titles need not be unique.
    const TrackMeta* now = nullptr;
    for (const TrackMeta& t : tracks)
        if (s.currentId.isNotEmpty() && juce::String::fromUTF8(t.id.c_str()) == s.currentId) now = &t;
    if (now == nullptr) now = lastTitled(s.current);
    if (now == nullptr && !tracks.empty()) now = &tracks.front();
    const TrackMeta* next = lastTitled(s.next);
    if (next == nullptr && tracks.size() >= 2) next = &tracks[1];

    if (decksChange) {
        nowDeck.setTrack(now, true);
        nextDeck.setTrack(next, false);
    }
    // Marked once something of it was heard, not while a queue merely waits.
    const bool heard = s.currentId.isNotEmpty() && (playing || s.heardFrame > 0.0);
    queue.setCurrentRow(now != nullptr && heard ? static_cast<int>(now - tracks.data()) : -1);
}

void MainComponent::updateBusyBar() {
    juce::String text;
    if (importer.isBusy()) {
        text = zh("正在导入：") + importStatus;
    } else if (pluginScanStatus.isNotEmpty()) {
        text = pluginScanStatus;
    } else if (analysis.isBusy()) {
        text = analysis.describe(busyProgress);
    } else if (engine->isRebuilding()) {
        text = zh("正在准备播放队列…");
        busyProgress = -1.0;
    } else if (const juce::File decoding = engine->decodingNow(); decoding != juce::File()) {
        text = zh("正在解码：") + decoding.getFileName();
        busyProgress = -1.0;
    }
    busyText = text;
    busyBar.setTextToDisplay(text);
    busyBar.setVisible(text.isNotEmpty());
}

juce::String MainComponent::describeWindow() const {
    juce::StringArray lines;
    describeInto(*this, lines);
    if (busyBar.isVisible()) lines.add("busy: " + busyText + screenBounds(busyBar));
    // The queue's rows are painted, not labels.
    for (size_t i = 0; i < engine->tracks.size(); ++i)
        lines.add(juce::String("row: ") + (static_cast<int>(i) == queue.getCurrentRow() ? "> " : "") +
                  juce::String(i + 1) + ".  " + juce::String::fromUTF8(engine->tracks[i].title.c_str()));
    return lines.joinIntoString("\n") + "\n";
}

void MainComponent::startLibrarySmoke() {
    smokeStarted = true;
    std::cout << "[smoke] library tracks=" << engine->tracks.size() << std::endl;
    onPlayPause();
    if (!engine->isPlaying()) {
        std::cout << "[smoke] nothing to play: " << statusLabel.getText() << std::endl;
        quitWithExitCode(1);
        return;
    }
    std::cout << "[smoke] playback started, rbEngineVersion=" << EngineAdapter::rbEngineVersion() << std::endl;
}

void MainComponent::smokeTick() {
    if (!firstAudioReported && engine->firstAudioEpochMs > 0) {
        firstAudioReported = true;
        std::cout << "[smoke] first audio epochMs=" << engine->firstAudioEpochMs.load() << std::endl;
    }
    if (smoke.library && !smokeStarted) return;
    if (!smokeStarted) {
        smokeStarted = true;
        const int count = engine->importSeed(seedJson(), juce::File(smoke.folder));
        std::cout << "[smoke] importSeed=" << count << " tracks=" << engine->tracks.size() << std::endl;
        for (const TrackMeta& t : engine->tracks)
            std::cout << "[smoke] track: " << t.title << " bpm=" << t.bpm << " key=" << t.camelot
                      << " measured=" << t.measured << std::endl;
        if (count <= 0) {
            std::cout << "[smoke] imported nothing from " << smoke.folder << ": the seed's audio files are not there"
                      << std::endl;
            quitWithExitCode(1);
            return;
        }
        refreshViewsOfCatalogue();
        if (juce::String error; !engine->rebuildPlayer(error)) juce::Logger::writeToLog(error);
        if (juce::String error; !engine->startPlayback(error)) juce::Logger::writeToLog(error);
        std::cout << "[smoke] playback started, rbEngineVersion=" << EngineAdapter::rbEngineVersion() << std::endl;
        return;
    }
    const int n = smokeTicks++;
    if (n % 2 == 0) return;
    const int t = (n + 1) / 2;
    const PlaybackState s = engine->getState();
    std::cout << smokeStatusLine(t, s, engine->underruns.load()) << std::endl;
    if (t >= smoke.seconds) {
        std::cout << "[smoke] done, quitting" << std::endl;
        quitWithExitCode(0);
    }
}

}  // namespace quorvel
