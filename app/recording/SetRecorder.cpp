/*
 * Records played blocks to a FLAC file across three threads that meet in a Session made for each
 * recording. The audio thread pushes blocks into the session's buffer and notes anchors that tie
 * ring positions to recording frames. The writer thread drains the buffer into the file, while the
 * message thread turns anchors and the heard state into a cue sheet. The audio thread enters
 * through `live`: start sets it once the session is complete, and stop clears it and waits for
 * `inBlock` to reach zero before it closes the buffer, joins the writer and finishes the file.
 */
#include "recording/SetRecorder.h"

#include <chrono>

#include "kelvo/engine_rate.h"

namespace quorvel {

namespace {

// Ten seconds of the writer falling behind before the recording loses any.
constexpr double kBufferSeconds = 10.0;
constexpr size_t kChunkFrames = 8192;
constexpr int kBitsPerSample = 24;

}  // namespace

struct SetRecorder::Session {
    explicit Session(size_t capacityFrames) : buffer(capacityFrames) {}

    // Audio thread.
    void take(const OutputBlock& b) noexcept {
        // Stored ahead of the push, so whoever pops a frame finds the rate set. The first block's
        // value holds for the whole recording; 0 means no block has come.
        if (rate.load(std::memory_order_relaxed) == 0.0) rate.store(b.sampleRate, std::memory_order_release);
        const juce::int64 at = seen.load(std::memory_order_relaxed);
        if (b.framesFromRing > 0) {
            const juce::int64 heardAt = at + b.delayFrames;
            // Ring and recording normally advance together: after an anchor of ring frame 1000 at
            // recording frame 5000, ring frame 1512 is expected at 5512. Heard anywhere else, it
            // needs a new anchor; otherwise the last one still holds.
            const juce::int64 expected =
                lastAnchor.recordingFrame + static_cast<juce::int64>(b.firstRingFrame - lastAnchor.ringFrame);
            if (!anchored || expected != heardAt) {
                lastAnchor = {b.firstRingFrame, heardAt};
                anchored = true;
                const uint64_t w = anchorsWritten.load(std::memory_order_relaxed);
                if (w - anchorsRead.load(std::memory_order_acquire) < kAnchorSlots) {
                    anchors[w % kAnchorSlots] = lastAnchor;
                    anchorsWritten.store(w + 1, std::memory_order_release);
                }
            }
        }
        buffer.push(b.left, b.right, static_cast<size_t>(b.frames));
        // Moves on even when push refused the block, because pop later gives silence of the same
        // length; anchors thus stay on the file's timeline.
        seen.store(at + b.frames, std::memory_order_release);
    }

    RecordingBuffer buffer;
    // Used by the message thread before the writer starts and after it is joined, by the writer in
    // between.
    FlacStreamWriter file;
    std::atomic<double> rate{0.0};     // the source's, from the first block
    std::atomic<juce::int64> seen{0};  // frames of the recording so far, dropped ones too
    static constexpr size_t kAnchorSlots = 1024;
    std::array<RecordingAnchor, kAnchorSlots> anchors{};
    std::atomic<uint64_t> anchorsWritten{0};
    std::atomic<uint64_t> anchorsRead{0};
    bool anchored = false;       // audio thread's own
    RecordingAnchor lastAnchor;  // audio thread's own
    std::atomic<bool> stopping{false};
    std::mutex wakeMutex;
    std::condition_variable wake;
};

SetRecorder::SetRecorder(std::function<PlaybackState()> heardState_, NameOf nameOf_)
    : heardState(std::move(heardState_)), nameOf(std::move(nameOf_)) {}

SetRecorder::~SetRecorder() {
    juce::String ignored;
    if (session != nullptr) stop(ignored);
}

juce::File SetRecorder::defaultFolder() {
    return juce::File::getSpecialLocation(juce::File::userMusicDirectory)
        .getChildFile(juce::String(juce::CharPointer_UTF8("Quorvel\xe5\xbd\x95\xe9\x9f\xb3")));
}

bool SetRecorder::start(const juce::File& folder, juce::String& error) {
    if (session != nullptr) {
        error = "a recording is under way: " + audio.getFullPathName();
        return false;
    }
    if (const juce::Result made = folder.createDirectory(); made.failed()) {
        error = folder.getFullPathName() + ": " + made.getErrorMessage();
        return false;
    }
    const juce::Time now = juce::Time::getCurrentTime();
    const juce::File file =
        folder.getNonexistentChildFile("Quorvel " + now.formatted("%Y-%m-%d %H-%M-%S"), ".flac", true);
    const double rate = lastRate.load() > 0.0 ? lastRate.load() : kelvo::kEngineRate;
    // Sized for the higher rate: if the last block came at 96000 and the engine's rate is lower,
    // that is 960000 frames. The session stays local until the file exists, so a failed create
    // leaves `session` null and the last recording's details untouched.
    auto s = std::make_unique<Session>(static_cast<size_t>(kBufferSeconds * juce::jmax(rate, kelvo::kEngineRate)));
    if (!s->file.create(file, error)) return false;

    audio = file;
    title = "Quorvel " + now.formatted("%Y-%m-%d %H:%M");
    tracklist = HeardTracklist();
    cueTracks.clear();
    written = 0;
    lastSeconds = 0.0;
    lastDropped = 0;
    {
        const std::lock_guard<std::mutex> lock(problemMutex);
        writeProblem.clear();
    }
    Session* started = s.get();
    session = std::move(s);
    writer = std::thread([this, started] { writerLoop(*started); });
    live.store(started);
    startTimer(100);
    return true;
}

bool SetRecorder::stop(juce::String& error) {
    if (session == nullptr) {
        error = "no recording is under way";
        return false;
    }
    followHeard();
    stopTimer();
    Session& s = *session;
    // The audio thread is out of the session before anything is torn down.
    live.store(nullptr);
    while (inBlock.load() != 0) std::this_thread::yield();
    // Must come before `stopping` is set: the writer makes its final pass after seeing that flag,
    // and a closing gap placed later could be missed.
    s.buffer.producerDone();
    {
        // Under the mutex the flag cannot change between the writer's check and its sleep, where
        // the notify would be lost and stop would wait out the 50 ms.
        const std::lock_guard<std::mutex> lock(s.wakeMutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    writer.join();

    error = problem();
    bool ok = error.isEmpty();
    // A recording that never heard a block is still a valid, empty stream.
    if (!s.file.isStarted()) {
        const double rate = lastRate.load() > 0.0 ? lastRate.load() : kelvo::kEngineRate;
        if (juce::String e; !s.file.begin(rate, kBitsPerSample, e) && ok) {
            error = e;
            ok = false;
        }
    }
    if (juce::String e; !s.file.finish(e) && ok) {
        error = e;
        ok = false;
    }
    written = static_cast<juce::int64>(s.file.framesWritten());
    // Both getters read the session while there is one, so their values are kept here, before the
    // reset, for callers who ask after the stop.
    lastSeconds = seconds();
    lastDropped = framesDropped();
    writeCueSheet();
    session.reset();
    return ok;
}

double SetRecorder::seconds() const {
    if (session == nullptr) return lastSeconds;
    const double rate = session->rate.load();
    return rate > 0.0 ? static_cast<double>(session->seen.load()) / rate : 0.0;
}

juce::int64 SetRecorder::framesDropped() const {
    return session != nullptr ? static_cast<juce::int64>(session->buffer.framesDropped()) : lastDropped;
}

double SetRecorder::secondsDropped() const {
    const double rate = session != nullptr && session->rate.load() > 0.0 ? session->rate.load() : lastRate.load();
    return rate > 0.0 ? static_cast<double>(framesDropped()) / rate : 0.0;
}

juce::String SetRecorder::problem() const {
    const std::lock_guard<std::mutex> lock(problemMutex);
    return writeProblem;
}

void SetRecorder::blockPlayed(const OutputBlock& block) noexcept {
    lastRate.store(block.sampleRate, std::memory_order_relaxed);
    // The count goes up before `live` is read, both sequentially consistent: stop either sees this
    // block inside and waits, or this block sees null. In the other order a session could be
    // destroyed during take.
    inBlock.fetch_add(1);
    if (Session* s = live.load()) s->take(block);
    inBlock.fetch_sub(1);
}

void SetRecorder::writerLoop(Session& s) {
    std::vector<float> chunk(kChunkFrames * 2);
    auto lastSync = std::chrono::steady_clock::now();
    bool failed = false;
    const auto fail = [&](const juce::String& error) {
        failed = true;
        const std::lock_guard<std::mutex> lock(problemMutex);
        writeProblem = error;
    };
    for (;;) {
        // Read first: after the stop is seen, one more pass takes the rest.
        const bool last = s.stopping.load();
        for (size_t n; (n = s.buffer.pop(chunk.data(), kChunkFrames)) > 0;) {
            // Once writing failed the rest is taken and let go: the buffer
            // must not fill up behind a dead file.
            if (failed) continue;
            juce::String error;
            // begin needs the sample rate, known only once a block has arrived, so it waits for
            // the first popped frames.
            if (!s.file.isStarted() && !s.file.begin(s.rate.load(), kBitsPerSample, error)) {
                fail(error);
                continue;
            }
            if (!s.file.write(chunk.data(), n, error)) fail(error);
            written = static_cast<juce::int64>(s.file.framesWritten());
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSync >= std::chrono::seconds(1)) {
            s.file.sync();
            lastSync = now;
        }
        if (last) return;
        std::unique_lock<std::mutex> lock(s.wakeMutex);
        // The audio thread does not signal new frames, so the writer polls: at 48000 a 50 ms wait
        // gathers about 2400 frames, well under one chunk. Only stop cuts the wait short.
        s.wake.wait_for(lock, std::chrono::milliseconds(50), [&s] { return s.stopping.load(); });
    }
}

void SetRecorder::followHeard() {
    if (session == nullptr) return;
    Session& s = *session;
    for (uint64_t r = s.anchorsRead.load(); r < s.anchorsWritten.load(std::memory_order_acquire); ++r) {
        tracklist.anchor(s.anchors[r % Session::kAnchorSlots]);
        s.anchorsRead.store(r + 1, std::memory_order_release);
    }
    if (!heardState || !tracklist.follow(heardState())) return;
    cueTracks.clear();
    for (const HeardTracklist::Entry& e : tracklist.entries()) {
        CueTrack t;
        if (nameOf) nameOf(e.id, t.title, t.performer);
        // A track without a title gets one from its id read as a path: "/music/Night Drive.flac"
        // is listed as "Night Drive".
        if (t.title.isEmpty()) t.title = juce::File(juce::String::fromUTF8(e.id.c_str())).getFileNameWithoutExtension();
        t.frame = e.frame;
        cueTracks.push_back(t);
    }
    writeCueSheet();
}

void SetRecorder::writeCueSheet() {
    if (audio == juce::File() || cueTracks.empty()) return;
    const double rate = session != nullptr && session->rate.load() > 0.0 ? session->rate.load() : lastRate.load();
    // Written whole and moved over the last one: a crash leaves either.
    if (!cueFile().replaceWithText(cueSheetText(audio.getFileName(), title, cueTracks, rate), false, false, "\n")) {
        const std::lock_guard<std::mutex> lock(problemMutex);
        // Fills only an empty problem, so a cue sheet failure does not hide an earlier audio write
        // error.
        if (writeProblem.isEmpty()) writeProblem = cueFile().getFullPathName() + ": cannot be written";
    }
}

}  // namespace quorvel
