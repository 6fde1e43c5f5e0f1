#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/engine_rate.h"
#include "kelvo/kelvo.h"
#include "media/DecodeFile.h"
#include "playback/AudioKeeper.h"
#include "playback/MixLineup.h"
#include "playback/PlayableTrack.h"
#include "playback/PlaybackState.h"
#include "playback/RingBuffer.h"

namespace quorvel {

// The mix as the listener hears it: the engine's player, built from a lineup
// (every track auto-DJ may choose and the queue to play), pulled by a feeder thread into a ring buffer that the
// device's side (MixOutputSource) drains.
//
// Everything the listener is told or asks for refers to the frame of the mix
// being heard: the frames pulled from the player minus what the ring still
// holds. Requests, the state and the end of the mix are judged there, not at
// the player's render position up to 16 s ahead of it.
//
// Audio is decoded on demand: the player holds every track without audio,
// names the ones the mix reads now or next, and the AudioKeeper decodes those
// ahead on its worker and lends them to the player; the rest holds no audio.
//
// Threads: the message thread calls everything public but the device side;
// the callbacks below say where they run. One feeder thread pulls from the
// player; the keeper's worker decodes; a rebuild worker rebuilds when asked
// to in the background. Lock order: transportMutex, then rebuildMutex, then
// engineMutex, then the keeper's lock / stateMutex.
class MixPlayback : private juce::AsyncUpdater {
public:
    // The feeder keeps 8 s ahead of the device. The ring has 2 s more: a
    // request's fresh audio is staged into them while the old audio, still
    // playing, fills the rest, so the device finds it there at the switch.
    static constexpr size_t ringAheadFrames = 8 * KELVO_SAMPLE_RATE;
    static constexpr size_t ringCapacityFrames = ringAheadFrames + 2 * KELVO_SAMPLE_RATE;
    static constexpr int pullFrames = 4096;
    // Room for the engine's state record.
    static constexpr int stateBufferBytes = 1600;
    // Room for the tracks the player names as needed: the one rendered, two
    // queued after it and those of the audio it keeps behind, a handful.
    static constexpr int maxNeeds = 64;

    // What every player built is given.
    struct Preferences {
        // Auto-DJ: the player extends the queue with its own picks, mixed in
        // like queued tracks (kelvo_set_auto_dj); during the mix too.
        bool autoDj = false;
        // Where its picks take the energy: "keep", "build" or "wind_down".
        std::string energyDirection = "keep";
        bool matchLoudness = true;
        int loudnessTarget = -14;  // LUFS
        bool tempoFollows = true;
        std::string transitionType = "structure";
        int preBeats = 6;
        int postBeats = 6;
    };

    // `decode` reads a track's file for the read-ahead's worker.
    explicit MixPlayback(DecodeFile decode);
    ~MixPlayback() override;

    // ---- told back, on the message thread (may be left empty)
    // Tracks whose files could not be decoded. A track heard then is skipped.
    std::function<void(const std::vector<std::string>& ids)> onUndecodable;

    // ---- a new player
    // Costs no decoding: the tracks the mix needs first are decoded after.
    // Returns once the new player is there. False with `error` when no
    // player could be made, or when it refused a preference (a loudness
    // target or transition preference from a hand-edited settings file): it
    // is there then, with its own choice for that setting.
    bool rebuild(MixLineup lineup, juce::String& error);
    // Stops playback and rebuilds on a worker; returns at once. What that
    // rebuild, or a start waiting for it, cannot do goes to the log.
    void rebuildInBackground(MixLineup lineup);
    bool isRebuilding() const;
    bool hasPlayer() const;
    // The tracks the player was built with (or will be, after the rebuild
    // under way).
    int queuedCount() const { return queued; }

    // ---- the queue of the player there, during the mix too
    // One of auto-DJ's picks and the ranking's terms behind it.
    struct Pick {
        int queuePos = 0;
        double harmony = 0.0;  // 0, 20, 30 or 40
        double tempo = 0.0;    // 0 to 30
        double energy = 0.0;   // 0 to 20
        double artistPenalty = 0.0;
        double total = 0.0;
    };
    struct Queue {
        std::vector<std::string> ids;  // position 0 is the mix's first track
        std::vector<Pick> picks;       // auto-DJ's, in queue order
        int heardPos = -1;             // at the frame heard; -1 before the start
        bool started = false;
    };
    // Empty without a player, or while one is being rebuilt.
    Queue queueNow() const;
    // What is to follow the track heard, by id (ids the player was not given
    // are left out). Positions that are fixed stay as they are: the track
    // rendered, and the track of a transition rendered ahead of the listener;
    // `coming` follows them, less the tracks among them. Auto-DJ's picks
    // still to come are picked anew after it. False with `error` when there
    // is no player to take it (none, a rebuild under way, or its mix ended).
    bool setComing(const std::vector<std::string>& coming, juce::String& error);
    // Tracks new to the library join the player there, for auto-DJ and the
    // queue; nothing planned changes. Ids it has already are passed over.
    void addTracks(std::vector<PlayableTrack> tracks);
    // A track gone from the library: auto-DJ never picks it again and it
    // leaves the changeable part of the queue.
    void withdrawTrack(const std::string& id);

    // ---- the transport
    // Playback waits (silent) until the first track's audio is decoded, and
    // for a rebuild under way. False with `error`, and stopped, when there is
    // nothing to play or no player could be made.
    bool start(juce::String& error);
    void pause();
    // Served by the feeder at the heard frame; ignored while not playing.
    void requestSkip();
    void requestEarlyTransition();
    bool isPlaying() const { return playing; }
    // The mix was heard to its end.
    bool isFinished() const { return finished; }
    bool isWaitingForAudio() const { return playing && awaitingAudio; }

    // ---- preferences
    // Kept either way. False with `error` when the player there refuses the
    // transition preference: it keeps its own choice.
    bool setPreferences(const Preferences& preferences, juce::String& error);

    // ---- what is heard
    PlaybackState getState() const;
    size_t ringBufferedFrames() const { return ring.availableFrames(); }
    // What the device holds beyond the ring: its buffer and its own output
    // latency, in engine frames. The listener hears that much behind the
    // ring's read position, so requests and the state are judged that far
    // back. Any thread; the device's side sets it whenever a device opens.
    void setOutputLatency(int engineFrames) { outputLatency = static_cast<size_t>(juce::jmax(0, engineFrames)); }
    size_t getOutputLatency() const { return outputLatency; }
    static int rbEngineVersion();

    // ---- decoding
    // The ids of the tracks whose decoded audio the process holds.
    std::vector<std::string> idsHoldingAudio() const;
    // How often a track's audio was decoded since the playback was made.
    int decodingsOf(const std::string& id) const { return keeper->decodings(id); }
    // The file whose audio is being decoded now; none when nothing is.
    juce::File decodingNow() const;
    // Whether the track the player renders next still waits for its audio.
    bool nextTrackDecoding() const;

    // ---- the device side (MixOutputSource), audio thread, lock-free
    RingBuffer& output() { return ring; }
    // Whether the ring is to be drained now: while playing, and after the
    // end until its last frames have left.
    bool isSounding() const { return playing || (finished && ring.availableFrames() > 0); }
    // Whether a short read now is an underrun: playing, fresh audio has
    // arrived since the start, and the player has not rendered its last frame.
    bool shortReadIsUnderrun() const { return playing && audioArrived && !endOfMix; }

private:
    void stopFeeder();
    bool rebuildNow(MixLineup lineup, juce::String& error);
    // Caller holds engineMutex. The track joins the player without audio.
    void addToPlayer(PlayableTrack track);
    // Caller holds engineMutex. The player's indices of `ids`, those it has.
    std::vector<int> engineIndicesOf(const std::vector<std::string>& ids) const;
    // Caller holds engineMutex. The player's queue, track indices in order;
    // empty without a player.
    std::vector<int> playerQueue() const;
    // Caller holds engineMutex. The queue position heard; -1 before the start.
    int heardQueuePos() const;
    void rebuildLoop();
    void waitForRebuilds();
    void stopRebuilder();
    // Caller holds transportMutex.
    bool beginPlayback(juce::String& error);
    // Caller holds engineMutex. Lends the player the audio it names as
    // needed (auto-DJ's picks among it), takes back what it no longer names,
    // and has the keeper decode ahead.
    void followPlayerNeeds();
    // Caller holds engineMutex. Empty for an index the player never gave.
    const std::string& idOfEngineIndex(int index) const;
    // Caller holds engineMutex. Null for an id the player was not given.
    const PlayableTrack* trackOfId(const std::string& id) const;
    void lendAudio(int engineIndex, const AudioKeeper::Audio& audio);
    // Keeper's worker: a track's audio is decoded, or could not be.
    void audioDecoded(const std::string& id, const AudioKeeper::Audio& audio);
    // Caller holds engineMutex: the player's n-th named track (0: the one
    // heard first, 1: the one rendered next) has its audio, or will never
    // get it.
    bool needReady(size_t n) const;
    bool firstTrackReady() const { return needReady(0); }
    // Caller holds engineMutex. The player frame the listener hears when the
    // ring's read total is `readTotal` (now, for the ring's own).
    double heardFrameAt(size_t readTotal) const;
    // Caller holds engineMutex. How far the frame heard lies behind the
    // ring's read total: the device's latency, but never back past the
    // first frame of the audio the ring took last (what played before it was
    // never this audio's).
    size_t heardLag(size_t readTotal) const;
    // Caller holds engineMutex; the player's read position is `heardFrame`,
    // heard at the ring's read total `heardAtRead`. Returns the frames
    // pulled, to be written into the ring once the lock is released;
    // everything in the ring before them is dropped.
    std::vector<float> stageFreshAudio(double heardFrame, size_t heardAtRead);
    void writeToRing(const float* frames, size_t count);
    void feederLoop();
    bool serveRequest();
    void waitUntilHeardToTheEnd();
    // Message thread: a track's file could not be decoded.
    void handleAsyncUpdate() override;
    void reportUndecodable();
    // Caller holds engineMutex.
    bool applyTransitionPreference(juce::String& error);
    void applyAutoDj();

    KelvoPlayer* player = nullptr;
    mutable std::mutex engineMutex;
    mutable std::mutex stateMutex;
    mutable PlaybackState cachedState;
    // Given to every player built; guarded by engineMutex.
    Preferences preferences;
    std::atomic<int> queued{0};
    std::atomic<bool> playing{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> skipRequested{false};
    std::atomic<bool> earlyTransitionRequested{false};
    std::atomic<size_t> outputLatency{0};

    RingBuffer ring{ringCapacityFrames};
    // Held while the feeder thread is started or stopped, by whichever
    // thread does it.
    std::mutex transportMutex;
    std::thread feeder;
    // The rebuild worker: rebuilds asked for and done, the newest list asked
    // for, and a start that waits for the newest rebuild. Guarded by
    // rebuildMutex.
    mutable std::mutex rebuildMutex;
    std::condition_variable rebuildWake;
    int rebuildsWanted = 0;
    int rebuildsDone = 0;
    MixLineup lineupWanted;
    bool startWhenRebuilt = false;
    bool rebuilderStopping = false;
    std::thread rebuilder;
    std::atomic<bool> feederRunning{false};
    // Until the first fresh audio reaches the ring after a start, and once the
    // player has rendered its last frame, a short block is no underrun.
    std::atomic<bool> audioArrived{false};
    std::atomic<bool> endOfMix{false};
    // Where the heard count starts: player frame `heardOriginFrame` is the
    // first frame written into the ring after write total `heardOriginWrite`.
    // Guarded by engineMutex.
    size_t heardOriginWrite = 0;
    double heardOriginFrame = 0.0;
    // Guarded by engineMutex: the tracks of the player there by its index,
    // the ones it was lent audio for, and the needs it named last.
    std::vector<PlayableTrack> tracksByEngineIndex;
    std::map<std::string, size_t> engineIndexById;  // the state names tracks by id
    std::set<int> lentToPlayer;
    bool mixStarted = false;  // the player there was started
    std::vector<int> playerNeeds;
    // Set by a start until the first track to be heard has its audio.
    std::atomic<bool> awaitingAudio{false};
    std::mutex undecodableMutex;
    std::vector<std::string> undecodable;  // for the message thread to report
    std::unique_ptr<AudioKeeper> keeper;

    JUCE_DECLARE_NON_COPYABLE(MixPlayback)
};

}  // namespace quorvel
