// The timer's work, twice a second: the status line, the decks and the
// queue's current row, and the busy bar.
#include <utility>

#include "controller/HeardTracks.h"
#include "controller/MainComponent.h"
#include "controller/StatusText.h"
#include "ui/theme/Zh.h"

namespace quorvel {

void MainComponent::timerCallback() {
    updateStatusLine();
    updateDecks();
    // Auto-DJ extends the queue behind the window's back.
    if (queue.getSelectedRow() != selectedRow()) followSelection();
    updateBusyBar();
    updateRecording();
    followOutput();
    if (onTick) onTick();
}

void MainComponent::updateStatusLine() {
    const MixPlayback& playback = services.playback;
    const PlaybackState s = playback.getState();
    if (!message.holdsLine()) {
        juce::String text = playback.isWaitingForAudio() ? zh("正在读取曲库里的音频文件…")
                                                         : statusLineText(s, services.output.underruns.load());
        if (const juce::String latency = services.audioOutput.latencyText(); latency.isNotEmpty())
            text << "  " << latency;
        statusLabel.setText(text, juce::dontSendNotification);
    }
    if (playback.isPlaying() || playButton.getButtonText() != zh("暂停")) return;
    playButton.setButtonText(zh("播放"));
    // Stopped without being asked and not at the end: a start that waited
    // for a rebuild found nothing to play.
    if (!(s.playerReady && s.finished) && !playback.isFinished())
        showMessage(zh("没有可播放的歌曲：队列里的歌曲文件都找不到或无法读取"));
}

void MainComponent::updateDecks() {
    const PlaybackState s = services.playback.getState();
    const bool playing = services.playback.isPlaying();
    // Once the mix has begun, the tempo heard, which moves as it glides.
    nowDeck.setHeardTempo(playing || s.heardFrame > 0.0 ? s.masterBpm : 0.0);
    deckFeed.follow(s, trackOf(nowDeck.getTrackIdentity()), trackOf(nextDeck.getTrackIdentity()), playing,
                    juce::Time::getMillisecondCounterHiRes());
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

    const auto [now, next] = heardTracksOf(services.catalogue, services.queue, s);
    const int heardPos = services.queue.heardPos();

    if (decksChange) {
        // Asking for the bands queues their measuring: asked first, they are
        // then known to be coming.
        for (auto [deck, track] : {std::pair{&nowDeck, now}, std::pair{&nextDeck, next}}) {
            auto bands = deckFeed.bandsFor(track);
            deck->setTrack(track, deck == &nowDeck, std::move(bands), deckFeed.bandsComing(track));
        }
        deckFeed.follow(s, now, next, playing, juce::Time::getMillisecondCounterHiRes());
    }
    // Marked once something of it was heard, not while a queue merely waits.
    const bool heard = s.currentId.isNotEmpty() && (playing || s.heardFrame > 0.0);
    queue.setCurrentRow(heard ? heardPos : -1);
}

void MainComponent::updateBusyBar() {
    juce::String text;
    if (services.importer.isBusy()) {
        text = zh("正在导入：") + services.importStatus(busyProgress);
    } else if (pluginScanStatus.isNotEmpty()) {
        text = pluginScanStatus;
    } else if (services.analysis.isBusy()) {
        text = services.analysis.describe(busyProgress);
    } else if (services.playback.isRebuilding()) {
        text = zh("正在准备播放队列…");
        busyProgress = -1.0;
    } else if (const juce::File decoding = services.playback.decodingNow(); decoding != juce::File()) {
        text = zh("正在解码：") + decoding.getFileName();
        busyProgress = -1.0;
    }
    busyText = text;
    busyBar.setTextToDisplay(text);
    busyBar.setVisible(text.isNotEmpty());
}

}  // namespace quorvel
