#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace quorvel {

// What the user asked to hear, in order, and what auto-DJ added: the tracks
// heard already (the history), the one heard now and the ones coming. It
// names tracks by their identity in the library (a path) and knows nothing
// of the library or the mix; whoever joins them keeps the two in step.
//
// The queue file sits beside the library file and is written the way the
// library is: whole, to a temporary file flushed to disk, then renamed over
// the old one, so a crash leaves the old queue or the new one.
//
// Threads: the message thread only.
class PlayQueue {
public:
    struct Entry {
        std::string id;
        bool autoDj = false;  // auto-DJ's pick, not the user's
        bool operator==(const Entry& o) const { return id == o.id && autoDj == o.autoDj; }
    };

    // The history kept in the file: a set of hours is plenty to look back on.
    static constexpr int maxHistoryKept = 200;

    static juce::File fileBeside(const juce::File& libraryFile) { return libraryFile.getSiblingFile("queue.json"); }

    // ---- the file
    enum class Loaded { Read, Missing, Unusable };
    // Missing: no file there (a first start; the queue stays empty).
    // Unusable, with `error`: the file's bytes were moved aside (to
    // "<name>.unreadable-<date>-<time>") or, when they could not be, are
    // never written over; the queue stays empty.
    Loaded load(const juce::File& file, juce::String& error);
    // Writes the queue to the file loaded, or to `file` given here. True
    // without writing while kept in memory or before any file was named.
    bool save(juce::String& error);
    bool saveTo(const juce::File& file, juce::String& error);
    // From now on the file is read but never written (smoke runs).
    void keepInMemory() { inMemory = true; }

    // ---- reading
    const std::vector<Entry>& entries() const { return list; }
    int size() const { return static_cast<int>(list.size()); }
    // The entry heard now (or last, when paused); -1 before the first.
    int heardPos() const { return heard; }
    // The entries after the one heard.
    std::vector<Entry> coming() const;

    // ---- edits (each says whether anything changed)
    // At the end of the user's tracks, before auto-DJ's picks still to come:
    // a track the user asks for comes before what auto-DJ guessed.
    bool append(const std::vector<std::string>& ids);
    // Right after the entry heard.
    bool playNext(const std::vector<std::string>& ids) { return insert(heard + 1, ids); }
    // Before position `pos`; a position among the history or the entry heard
    // means right after the entry heard, one past the end the end.
    bool insert(int pos, const std::vector<std::string>& ids);
    // Entries after the one heard only; the history and the track heard stay.
    bool remove(int pos);
    // `to` is the position the entry ends up at; both must be coming.
    bool move(int from, int to);
    // Every coming entry of the track: it left the library.
    bool removeTrack(const std::string& id);
    // The whole queue, as the mix has it now.
    bool replace(std::vector<Entry> entries, int heardPos);
    bool setHeard(int pos);

private:
    int firstPickComing() const;

    std::vector<Entry> list;
    int heard = -1;
    juce::File path;
    juce::File keptOff;  // an unusable file left in place: never written over
    bool inMemory = false;
};

}  // namespace quorvel
