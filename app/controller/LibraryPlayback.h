#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "playback/MixPlayback.h"
#include "queue/PlayQueue.h"

namespace quorvel {

// The library, the queue and the mix wired together, which know nothing of
// one another:
// - a new player is given every playable track of the library (auto-DJ
//   chooses among them) and the queue from the entry heard on; an empty
//   queue plays the library in its order;
// - the user's edits of the queue reach the player during the mix, and the
//   player's picks and the track heard come back into the queue, which is
//   saved whenever it changed;
// - tracks imported during the mix join the player there, a track deleted
//   leaves it, and a track the playback cannot decode is marked missing.
// Installs itself in the playback's callback; all three must outlive it.
// Message thread.
class LibraryPlayback {
public:
    LibraryPlayback(Catalogue& catalogue, PlayQueue& queue, MixPlayback& playback);
    ~LibraryPlayback();

    // The library's rows changed here (a track marked missing).
    std::function<void()> onRowsChanged;
    // The queue changed: an edit, a pick, the track heard moved on.
    std::function<void()> onQueueChanged;
    // An edit could not be served as asked (the track is being mixed in).
    std::function<void(const juce::String& text)> onNotice;

    // A new player, at once or on the playback's worker.
    bool rebuild(juce::String& error);
    void rebuildInBackground();

    // ---- the library changed
    // Tracks imported: the player there takes them, and `queued` (ids) go to
    // the end of the queue or, `next`, right after the track heard.
    enum class QueueAt { end, next };
    void tracksImported(const std::vector<std::string>& queued, QueueAt where);
    // A track left the library: it leaves the queue's coming entries too.
    void trackRemoved(const std::string& id);

    // ---- the user's edits of the queue (positions in `PlayQueue`)
    void append(const std::vector<std::string>& ids);
    void playNext(const std::vector<std::string>& ids);
    void insert(int pos, const std::vector<std::string>& ids);
    void remove(int pos);
    void move(int from, int to);

    // Brings the player's picks and the track heard into the queue; the
    // window's tick calls it.
    void follow();

    // Why auto-DJ picked the entry at queue position `pos`, one line: the
    // ranking's terms (key, tempo, energy, a recent artist's penalty) and
    // their total; empty for an entry that is not a pick of the player there.
    juce::String pickReason(int pos) const;

private:
    MixLineup lineup();
    // The queue edited in `PlayQueue`: the player there follows, or a new
    // one is built while none can take it.
    // `before`: the coming entries before the edit.
    void queueEdited(const std::vector<PlayQueue::Entry>& before);
    void queueChanged();
    std::vector<std::string> comingForPlayer(const std::vector<PlayQueue::Entry>& before) const;

    Catalogue& catalogue;
    PlayQueue& queue;
    MixPlayback& playback;
    // The queue position of the player's first track.
    int base = 0;
    std::set<std::string> givenToPlayer;
    std::vector<MixPlayback::Pick> picks;  // of the player there, by its positions
};

}  // namespace quorvel
