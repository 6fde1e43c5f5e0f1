#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "playback/OutputTap.h"
#include "playback/PlaybackState.h"
#include "recording/CueSheet.h"
#include "recording/FlacStreamWriter.h"
#include "recording/HeardTracklist.h"
#include "recording/RecordingBuffer.h"

namespace quorvel {

// Records the set: what the device is handed (after the effects and the
// limiter, at the output source's rate, 24-bit FLAC) into a file in the
// music folder's "Quorvel录音", with a cue sheet beside it naming every track
// heard and where it began to be heard.
//
// While the mix is paused nothing is recorded: the recording goes on where
// the music does. The audio thread only copies into a lock-free buffer; the
// writer thread encodes and writes it, whole frames at a time, and puts it
// on the disk every second, so a crash loses at most the last second. When
// the writer falls so far behind that the buffer is full, the recording
// loses the block (silence in its place, counted), never the live output.
// The cue sheet is written anew, whole, each time a track comes in.
//
// Threads: blockPlayed on the audio thread; everything else on the message
// thread, which also follows the tracks heard (a timer).
class SetRecorder : public OutputTap, private juce::Timer {
public:
    // The title and artist of a track by its id.
    using NameOf = std::function<void(const std::string& id, juce::String& title, juce::String& artist)>;

    // `heardState` gives what is heard now (MixPlayback::getState).
    SetRecorder(std::function<PlaybackState()> heardState, NameOf nameOf);
    ~SetRecorder() override;  // a recording under way is finished

    // Where recordings go: the music folder's "Quorvel录音".
    static juce::File defaultFolder();

    // A new recording in `folder` (made when missing). False with `error`,
    // and nothing started, when the file cannot be made.
    bool start(const juce::File& folder, juce::String& error);
    bool start(juce::String& error) { return start(defaultFolder(), error); }
    // Finishes the file and the cue sheet. False with `error` when the file
    // could not be written to the end (what was written stays).
    bool stop(juce::String& error);
    bool isRecording() const { return session != nullptr; }

    // Of the recording under way, or the last one.
    juce::File audioFile() const { return audio; }
    juce::File cueFile() const { return audio.withFileExtension("cue"); }
    double seconds() const;
    // Frames lost because the writer fell behind (silence in their place).
    juce::int64 framesDropped() const;
    double secondsDropped() const;
    int tracksListed() const { return static_cast<int>(tracklist.entries().size()); }
    // Frames the writer has encoded so far.
    juce::int64 framesWritten() const { return written.load(); }
    // What went wrong writing; empty while all is well.
    juce::String problem() const;

    // Audio thread.
    void blockPlayed(const OutputBlock& block) noexcept override;

    // The tracks heard are followed on the timer; a test may call it.
    void followHeard();

private:
    struct Session;
    void timerCallback() override { followHeard(); }
    void writerLoop(Session& s);
    void writeCueSheet();

    std::function<PlaybackState()> heardState;
    NameOf nameOf;
    std::unique_ptr<Session> session;
    std::atomic<Session*> live{nullptr};
    std::atomic<int> inBlock{0};
    std::atomic<double> lastRate{0.0};
    std::atomic<juce::int64> written{0};
    std::thread writer;
    juce::File audio;
    HeardTracklist tracklist;
    std::vector<CueTrack> cueTracks;
    juce::String title;
    double lastSeconds = 0.0;
    juce::int64 lastDropped = 0;

    mutable std::mutex problemMutex;
    juce::String writeProblem;

    JUCE_DECLARE_NON_COPYABLE(SetRecorder)
};

}  // namespace quorvel
