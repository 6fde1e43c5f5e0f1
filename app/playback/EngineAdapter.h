#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "catalogue/TrackMeta.h"
#include "kelvo/engine_rate.h"
#include "kelvo/kelvo.h"
#include "kelvo/library.h"
#include "playback/AudioKeeper.h"
#include "playback/PlaybackState.h"
#include "playback/RingBuffer.h"
#include "plugins/PluginHost.h"
#include "settings/MixSettings.h"

namespace quorvel {

// The one object between the application and the mixing engine: the track
// catalogue with its library file and decoding, and the playback bridge that
// feeds the engine's mix through a ring buffer to the audio device.
//
// Everything the listener is told or asks for refers to the frame of the mix
// being heard: the frames pulled from the player minus what the ring still
// holds. Requests, the state and the end of the mix are judged there, not at
// the player's render position up to 16 s ahead of it.
//
// Audio is decoded on demand: the player holds every playable track of the
// catalogue without audio, says which ones the mix reads now or next, and
// the AudioKeeper decodes those ahead on its worker and lends them to the
// player; the rest of the library holds no audio.
//
// Threads: the message thread calls everything public except the audio
// callback, and alone changes `tracks`; one feeder thread pulls from the
// player; the keeper's worker decodes; the device thread runs
// getNextAudioBlock. Lock order: engineMutex, then catalogueMutex, then the
// keeper's lock / decodeMutex / stateMutex; decoding holds
// none of them but decodeMutex. The transport (transportMutex, then
// rebuildMutex) comes before all of them. A rebuild worker rebuilds the
// player when the window asks for it.
class EngineAdapter : public juce::AudioSource, private juce::AsyncUpdater {
public:
    // The engine plays at one rate only; everything handed to it or taken
    // from it is at this rate.
    static constexpr double engineRate = kelvo::kEngineRate;
    static constexpr size_t ringCapacityFrames = 8 * KELVO_SAMPLE_RATE;  // 8 s
    static constexpr int pullFrames = 4096;
    // Room for the engine's state record.
    static constexpr int stateBufferBytes = 1600;
    // Room for the tracks the player names as needed: the one rendered, two
    // queued after it and those of the audio it keeps behind, a handful.
    static constexpr int maxNeeds = 64;

    explicit EngineAdapter(juce::AudioFormatManager& formatManager);
    ~EngineAdapter() override;

    // ---- catalogue and import
    static juce::File defaultLibraryFile();
    // False with `error` when the file is there but unusable (unreadable, not
    // a file, not a library): the catalogue stays as it was and the file's
    // bytes are kept at `unusableLibraryKeptAt`. A library whose strings
    // hold unescaped control characters still loads; the log says so.
    bool loadLibrary(const juce::File& file, juce::String& error);
    // False with `error` when the file could not be written.
    bool saveLibrary(const juce::File& file, juce::String& error);
    // From now on the catalogue changes in memory only: the library file is
    // read but never written, moved or set aside (smoke runs against a
    // user's profile).
    void keepLibraryInMemory() { libraryInMemory = true; }
    // The user's grid for one track, in the catalogue and the library file
    // (when one was loaded or saved) together, or in neither.
    bool recordCalibration(int trackIndex, double firstBeatOffsetSec, double bpmScale, double nudgeMs, int downbeatBeat,
                           juce::String& error);
    bool decodeFile(const juce::File& file, std::vector<float>& samples, double& durationSec, juce::String& error);
    // Adds the file's track to the catalogue and the library once it opens
    // as audio; its audio is decoded when the mix needs it.
    bool importFile(const juce::File& file, juce::String& error);
    // The two halves of importFile: the probe reads the file's header on any
    // thread; the message thread adds what it found.
    struct ProbedFile {
        juce::File file;
        juce::int64 frames = 0;
        bool alreadyIn = false;  // the catalogue holds this very file
        std::string title = {};  // from the file's tags; empty when it has none
        std::string artist = {};
    };
    bool probeImport(const juce::File& file, ProbedFile& probed, juce::String& error) const;
    bool addProbed(const ProbedFile& probed, juce::String& error);
    // Queue edits, in the catalogue and the library file together or in
    // neither. `to` is the row the track ends up at.
    bool removeTrack(int row, juce::String& error);
    bool moveTrack(int from, int to, juce::String& error);
    int importSeed(const juce::String& seedJsonText, const juce::File& folder);
    // A measured record for the track `id`, in the catalogue and the library
    // file together, or in neither. The track keeps its path, title, artist,
    // source and calibration as they are now.
    bool applyAnalysis(const std::string& id, const std::string& recordJson, juce::String& error);

    // ---- sync
    struct MergeCounts {
        int added = 0;
        int updated = 0;
        int refused = 0;  // names that are paths or otherwise not plain file names
    };
    // Fetched tracks into the catalogue and the library, matched by file
    // name; unknown names become placeholders that play once a file of that
    // name is imported. The caller saves the library file.
    MergeCounts mergeSyncedTracks(const std::vector<TrackMeta>& cloud);

    // Held while `tracks` changes, for readers off the message thread.
    std::unique_lock<std::mutex> lockCatalogue() const { return std::unique_lock<std::mutex>(catalogueMutex); }

    // ---- playback
    // Costs no decoding: the tracks the mix needs first are decoded after.
    // Returns once the new player is there. False with `error` when no
    // player could be made, or when it refused a mix setting (a loudness
    // target or transition preference from a hand-edited settings file): it
    // is there then, with its own choice for that setting.
    bool rebuildPlayer(juce::String& error);
    // Stops playback and rebuilds on a worker; returns at once. What that
    // rebuild, or a start waiting for it, cannot do goes to the log.
    void rebuildPlayerInBackground();
    bool isRebuilding() const;
    // Playback waits (silent) until the first track's audio is decoded, and
    // for a rebuild under way. False with `error`, and stopped, when the
    // catalogue holds nothing playable or no player could be made.
    bool startPlayback(juce::String& error);
    bool isWaitingForAudio() const { return playing && awaitingAudio; }
    // The ids of the tracks whose decoded audio the process holds.
    std::vector<std::string> idsHoldingAudio() const;
    // How often a track's audio was decoded since the bridge was made.
    int decodingsOf(const std::string& id) const { return keeper->decodings(id); }
    // The file whose audio is being decoded now; none when nothing is.
    juce::File decodingNow() const;
    // Whether the track the player renders next still waits for its audio.
    bool nextTrackDecoding() const;
    void pausePlayback();
    // Served by the feeder at the heard frame; ignored while not playing.
    void requestSkip();
    void requestEarlyTransition();
    // Records the user's grid and rebuilds the player in the background,
    // which stops playback.
    bool applyCalibration(int trackIndex, double firstBeatOffsetSec, double bpmScale, double nudgeMs, int downbeatBeat,
                          juce::String& error);
    // The settings are kept either way. False with `error` when the player
    // there refuses the transition preference: it keeps its own choice.
    bool setMixSettings(const MixSettings& settings, juce::String& error);
    PlaybackState getState() const;
    size_t ringBufferedFrames() const { return ring.availableFrames(); }
    double getCurrentTrackProgress() const;
    int pickAutoDjNext(int currentPos) const;
    static int harmonyScore(const juce::String& camelotA, const juce::String& camelotB);
    static int rbEngineVersion();
    bool isPlaying() const { return playing; }
    bool hasPlayer() const;

    // ---- juce::AudioSource
    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

    // The master effects chain the mix passes before the limiter; set by the
    // owner before the device starts, not owned.
    PluginHost* pluginHost = nullptr;
    juce::AudioFormatManager& formatManager;
    std::vector<TrackMeta> tracks;
    kelvo::LocalLibrary library;
    juce::File libraryFile;
    // Where the last load moved an unusable library file, or the file itself
    // when it could not be moved (never written over then); none otherwise.
    juce::File unusableLibraryKeptAt;
    MixSettings mixSettings;

    std::atomic<int> queuedCount{0};
    std::atomic<bool> playing{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> skipRequested{false};
    std::atomic<bool> earlyTransitionRequested{false};
    std::atomic<int> underruns{0};
    std::atomic<juce::int64> framesPlayed{0};
    std::atomic<int> fadeInRemaining{0};
    // After every jump in the mix the device fades in over 8 ms.
    static constexpr int fadeInFramesAt(double sampleRate) { return static_cast<int>(0.008 * sampleRate + 0.5); }
    int fadeInLength = fadeInFramesAt(engineRate);
    // Wall-clock milliseconds when the device first got audio; 0 before.
    std::atomic<juce::int64> firstAudioEpochMs{0};
    mutable std::atomic<int> currentQueuePos{-1};
    mutable std::atomic<juce::int64> legStartFrame{0};

private:
    void stopFeeder();
    bool rebuildPlayerInner(juce::String& error);
    void rebuildLoop();
    void waitForRebuilds();
    void stopRebuilder();
    // Caller holds transportMutex.
    bool beginPlayback(juce::String& error);
    // A track the next rebuild would give the player: there, and not missing.
    bool hasPlayableTrack() const;
    // Caller holds engineMutex. Lends the player the audio it names as
    // needed, takes back what it no longer names, and has the keeper decode
    // ahead (auto-DJ's coming choice included).
    void followPlayerNeeds();
    // Caller holds engineMutex. Empty for an index the player never gave.
    const std::string& idOfEngineIndex(int index) const;
    void lendAudio(int engineIndex, const AudioKeeper::Audio& audio);
    // Keeper's worker: a track's audio is decoded, or could not be.
    void audioDecoded(const std::string& id, const AudioKeeper::Audio& audio);
    // Caller holds engineMutex: the player's n-th named track (0: the one
    // heard first, 1: the one rendered next) has its audio, or will never
    // get it.
    bool needReady(size_t n) const;
    bool firstTrackReady() const { return needReady(0); }
    // Caller holds engineMutex. The player frame the listener hears now.
    double heardFrameLocked() const;
    // Caller holds engineMutex; the player's read position is `heardFrame`.
    // Returns the frames pulled, to be written into the ring once the lock
    // is released; everything in the ring before them is dropped.
    std::vector<float> stageFreshAudio(double heardFrame);
    void writeToRing(const float* frames, size_t count);
    void feederLoop();
    bool serveRequest();
    void waitUntilHeardToTheEnd();
    // Message thread: once the last frame of the queue was heard, or when
    // a track's file could not be decoded.
    void handleAsyncUpdate() override;
    void markUndecodableMissing();
    bool autoDjRequeue();
    // Caller holds the catalogue lock.
    int pickAutoDjNextLocked(int currentPos) const;
    // Caller holds engineMutex.
    bool applyTransitionPreference(juce::String& error);
    // Audio thread: the device's first two channels through the limiter.
    void limitBlock(const juce::AudioSourceChannelInfo& info);
    void forgetLimiterDelay();
    // Caller holds the catalogue lock.
    bool nameFreeFor(const juce::File& file, bool& already, juce::String& error) const;
    // True without writing when no library file was loaded or saved yet.
    bool writeLibraryFile(const kelvo::LocalLibrary& updated, juce::String& error) const;
    // Makes `edited` the catalogue, with the library in its order, once the
    // file holds it; `removedPath` loses its record.
    bool commitCatalogue(std::vector<TrackMeta> edited, const std::string& removedPath, juce::String& error);

    KelvoPlayer* player = nullptr;
    mutable std::mutex engineMutex;
    mutable std::mutex catalogueMutex;
    mutable std::mutex decodeMutex;
    mutable std::mutex stateMutex;
    mutable PlaybackState cachedState;
    // The user's transition kind and beats, for every player built; guarded
    // by engineMutex.
    std::string transitionType = "structure";
    int transitionPreBeats = 6;
    int transitionPostBeats = 6;
    bool libraryInMemory = false;
    std::atomic<bool> autoDjEnabled{false};
    std::atomic<bool> matchLoudness{true};
    std::atomic<int> loudnessTarget{kDefaultLoudnessTarget};
    std::atomic<bool> tempoFollows{true};

    RingBuffer ring{ringCapacityFrames};
    // Held while the feeder thread is started or stopped, by whichever
    // thread does it.
    std::mutex transportMutex;
    std::thread feeder;
    // The rebuild worker: rebuilds asked for and done, and a start that
    // waits for the newest one. Guarded by rebuildMutex.
    mutable std::mutex rebuildMutex;
    std::condition_variable rebuildWake;
    int rebuildsWanted = 0;
    int rebuildsDone = 0;
    bool startWhenRebuilt = false;
    bool rebuilderStopping = false;
    std::thread rebuilder;
    std::atomic<bool> feederRunning{false};
    // Until the first fresh audio reaches the ring after a start, and once the
    // player has rendered its last frame, a short block is no underrun.
    std::atomic<bool> audioArrived{false};
    std::atomic<bool> endOfMix{false};
    std::atomic<bool> autoDjRequeuePending{false};
    // Where the heard count starts: player frame `heardOriginFrame` is the
    // first frame written into the ring after write total `heardOriginWrite`.
    // Guarded by engineMutex.
    size_t heardOriginWrite = 0;
    double heardOriginFrame = 0.0;
    // The player knows tracks by their path; the views show titles.
    std::map<std::string, std::string> titleById;  // guarded by engineMutex
    // Guarded by engineMutex: the player's tracks by index, the ones it was
    // lent audio for, and the needs it named last.
    std::vector<std::string> idByEngineIndex;
    std::set<int> lentToPlayer;
    std::vector<int> playerNeeds;
    // Set by a start until the first track to be heard has its audio.
    std::atomic<bool> awaitingAudio{false};
    std::mutex undecodableMutex;
    std::vector<std::string> undecodable;  // for the message thread to mark missing
    std::unique_ptr<AudioKeeper> keeper;

    // After the effects chain, which can raise the peaks the engine kept
    // under its ceiling: the engine's own look-ahead limiter, fed through a
    // delay of its look-ahead (3 ms), since a device block has nothing after it.
    struct LimiterDeleter {
        void operator()(KelvoLimiter* l) const { kelvo_limiter_destroy(l); }
    };
    std::unique_ptr<KelvoLimiter, LimiterDeleter> limiter;  // made in prepareToPlay for the device's rate
    std::vector<float> limiterInput;  // audio thread only: the delay, then the block after it
    std::vector<float> scratch;  // audio thread only; grows for a larger block than ever before

    JUCE_DECLARE_NON_COPYABLE(EngineAdapter)
};

}  // namespace quorvel
