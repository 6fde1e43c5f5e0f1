// The record button and R: the set recorded into the music folder, with its
// cue sheet, and the status line told what the recording lost.
#include "controller/MainComponent.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// Truncates to whole seconds, and minutes do not roll over into hours: 3725.9 becomes 3725, that
// is 62 and 5, shown as "62:05".
juce::String minutesAndSeconds(double seconds) {
    const int whole = static_cast<int>(seconds);
    return juce::String(whole / 60).paddedLeft('0', 2) + ":" + juce::String(whole % 60).paddedLeft('0', 2);
}

}  // namespace

void MainComponent::onRecord() {
    SetRecorder& recorder = services.recorder;
    juce::String error;
    if (!recorder.isRecording()) {
        if (!recorder.start(error)) {
            showMessage(zh("无法开始录制：") + error);
            return;
        }
        // Both marks belong to one recording. Kept from the last one, they would silence
        // updateRecording on a new write error or on a loss no larger than the old one.
        recordingLossShown = 0;
        recordingProblemShown = false;
        showMessage(zh("开始录制：") + recorder.audioFile().getFullPathName());
    } else {
        const bool ok = recorder.stop(error);
        // The + binds tighter than ?:, so the error and its separator join only the failure text.
        juce::String text = ok ? zh("录音已保存：") : zh("录音写入出错（已写入的部分保留）：") + error + zh("；");
        text << recorder.audioFile().getFullPathName() << zh("（") << minutesAndSeconds(recorder.seconds()) << zh("，")
             << recorder.tracksListed() << zh(" 首，曲目表 ") << recorder.cueFile().getFileName();
        if (recorder.framesDropped() > 0)
            text << zh("，丢失 ") << juce::String(recorder.secondsDropped(), 1) << zh(" 秒");
        text << zh("）");
        showMessage(text);
    }
    updateRecording();
}

void MainComponent::updateRecording() {
    const SetRecorder& recorder = services.recorder;
    recordButton.setButtonText(recorder.isRecording() ? zh("停止录制 ") + minutesAndSeconds(recorder.seconds())
                                                      : zh("录制"));
    if (!recorder.isRecording()) return;
    // Told once per recording, and ahead of a loss found on the same tick; later ticks can then
    // reach the loss branch.
    if (const juce::String problem = recorder.problem(); problem.isNotEmpty() && !recordingProblemShown) {
        recordingProblemShown = true;
        showMessage(zh("录音写入出错：") + problem);
    } else if (recorder.framesDropped() > recordingLossShown) {
        // Remembers the count already told, so the message returns only when more frames are lost.
        recordingLossShown = recorder.framesDropped();
        showMessage(zh("录音丢失 ") + juce::String(recorder.secondsDropped(), 2) +
                    zh(" 秒音频（写入跟不上，播放不受影响）"));
    }
}

}  // namespace quorvel
