/*
 * Holds the queue as one vector split by the index `heard`: entries up to and including it are
 * history, those after it are still coming. load() fills both from a JSON file, the edits change
 * memory alone, and saveTo() writes the result out. Adding, removing and moving touch coming
 * entries only, so `heard` keeps pointing at the same entry; replace() and setHeard() are what
 * shift the split. Every path keeps `heard` between -1 and size - 1, so `heard + 1` is a valid
 * insert position even in an empty queue.
 */
#include "queue/PlayQueue.h"

#include <algorithm>

#include "files/SetAside.h"

namespace quorvel {

namespace {

// The largest queue file read: far beyond any queue of paths a person keeps.
constexpr juce::int64 kMaxQueueFileBytes = juce::int64{64} << 20;

juce::var entriesToVar(const std::vector<PlayQueue::Entry>& entries) {
    juce::Array<juce::var> tracks;
    for (const PlayQueue::Entry& e : entries) {
        // The var made from this pointer below shares ownership by reference count, so nothing
        // deletes it by hand.
        auto* track = new juce::DynamicObject();
        track->setProperty("id", juce::String::fromUTF8(e.id.c_str()));
        // Written only when true; queueFromJson() reads a missing flag as false.
        if (e.autoDj) track->setProperty("auto_dj", true);
        tracks.add(juce::var(track));
    }
    return tracks;
}

// False when `json` is not a queue: an object with a "tracks" array of
// objects each with a non-empty string "id".
bool queueFromJson(const juce::var& json, std::vector<PlayQueue::Entry>& entries, int& heard) {
    const juce::var* tracks =
        json.getDynamicObject() != nullptr ? json.getDynamicObject()->getProperties().getVarPointer("tracks") : nullptr;
    if (tracks == nullptr || !tracks->isArray()) return false;
    entries.clear();
    for (const juce::var& t : *tracks->getArray()) {
        const juce::var id = t.getProperty("id", {});
        // One bad track rejects the whole file. `entries` may be half filled by then, which is why
        // load() clears the list again.
        if (!id.isString() || id.toString().isEmpty()) return false;
        entries.push_back({id.toString().toStdString(), static_cast<bool>(t.getProperty("auto_dj", false))});
    }
    const juce::var heardVar = json.getProperty("heard", -1);
    // A position that is not a number counts as -1, and the clamp pulls the rest into the list: 9
    // with three tracks becomes 2.
    heard = heardVar.isInt() || heardVar.isInt64() || heardVar.isDouble() ? static_cast<int>(heardVar) : -1;
    heard = juce::jlimit(-1, static_cast<int>(entries.size()) - 1, heard);
    return true;
}

}  // namespace

PlayQueue::Loaded PlayQueue::load(const juce::File& file, juce::String& error) {
    path = file;
    keptOff = juce::File();
    list.clear();
    heard = -1;
    // A symbolic link whose target is gone does not exist by the first test, yet something holds
    // the name, so it goes on to be treated as unusable rather than missing.
    if (!file.exists() && !file.isSymbolicLink()) return Loaded::Missing;
    bool usable = file.existsAsFile() && file.getSize() <= kMaxQueueFileBytes;
    if (usable) {
        juce::var json;
        usable = juce::JSON::parse(file.loadFileAsString(), json).wasOk() && queueFromJson(json, list, heard);
    }
    if (usable) return Loaded::Read;
    list.clear();
    heard = -1;
    error = file.getFileName() + " is not a queue file";
    keptOff = inMemory ? juce::File() : setAside(file);
    // Nothing was moved away, so the file itself is remembered and saveTo() refuses that path.
    if (keptOff == juce::File()) keptOff = file;
    return Loaded::Unusable;
}

bool PlayQueue::save(juce::String& error) { return inMemory || path == juce::File() || saveTo(path, error); }

bool PlayQueue::saveTo(const juce::File& file, juce::String& error) {
    if (inMemory) return true;
    path = file;
    if (file == keptOff) {
        error = "not writing " + file.getFullPathName() + ": it holds an unreadable queue kept for the user";
        return false;
    }
    // The file keeps the recent history only; memory keeps it all, as the
    // mix's positions count from its start.
    const int dropped = juce::jmax(0, heard - maxHistoryKept);
    auto* root = new juce::DynamicObject();
    // The position is shifted by as much as the list is cut: with `heard` at 250, 50 entries are
    // dropped and 200 is written, naming the same track.
    root->setProperty("heard", heard - dropped);
    root->setProperty("tracks", entriesToVar({list.begin() + dropped, list.end()}));
    const juce::String text = juce::JSON::toString(juce::var(root));

    file.getParentDirectory().createDirectory();
    // Flushing a FileOutputStream syncs it to disk; the rename then puts the
    // whole new file in the old one's place.
    juce::TemporaryFile temporary(file);
    bool written = false;
    {
        // The inner block closes the stream before the rename. Buffered text may fail only at the
        // flush, so the status is read after it.
        juce::FileOutputStream out(temporary.getFile());
        written = out.openedOk() && out.writeText(text, false, false, "\n");
        out.flush();
        written = written && out.getStatus().wasOk();
    }
    if (written && temporary.overwriteTargetFileWithTemporary()) return true;
    error = "cannot write the queue file " + file.getFullPathName();
    return false;
}

std::vector<PlayQueue::Entry> PlayQueue::coming() const { return {list.begin() + (heard + 1), list.end()}; }

int PlayQueue::firstPickComing() const {
    for (int i = heard + 1; i < size(); ++i)
        if (list[static_cast<size_t>(i)].autoDj) return i;
    // With no pick coming, the user's tracks end where the queue does. For a user track at 2 and a
    // pick at 3, with `heard` at 1, the loop gives 3 and append() inserts there.
    return size();
}

bool PlayQueue::append(const std::vector<std::string>& ids) {
    if (ids.empty()) return false;
    std::vector<Entry> added;
    for (const std::string& id : ids) added.push_back({id, false});
    list.insert(list.begin() + firstPickComing(), added.begin(), added.end());
    return true;
}

bool PlayQueue::insert(int pos, const std::vector<std::string>& ids) {
    if (ids.empty()) return false;
    std::vector<Entry> added;
    for (const std::string& id : ids) added.push_back({id, false});
    // With `heard` at 2 and five entries, position 0 becomes 3 and position 9 becomes 5.
    list.insert(list.begin() + juce::jlimit(heard + 1, size(), pos), added.begin(), added.end());
    return true;
}

bool PlayQueue::remove(int pos) {
    if (pos <= heard || pos >= size()) return false;
    list.erase(list.begin() + pos);
    return true;
}

bool PlayQueue::move(int from, int to) {
    if (from <= heard || from >= size() || to <= heard || to >= size() || from == to) return false;
    Entry moved = list[static_cast<size_t>(from)];
    list.erase(list.begin() + from);
    // Erasing shifts later entries down by one, so `to` needs no correction: moving 1 to 3 in A B
    // C D leaves A C D, then gives A C D B.
    list.insert(list.begin() + to, std::move(moved));
    return true;
}

bool PlayQueue::removeTrack(const std::string& id) {
    const auto before = list.size();
    // The search starts after the entry heard, so the same track stays in the history.
    list.erase(std::remove_if(list.begin() + (heard + 1), list.end(), [&](const Entry& e) { return e.id == id; }),
               list.end());
    return list.size() != before;
}

bool PlayQueue::replace(std::vector<Entry> entries, int heardPos) {
    // Clamped against the new entries, before the comparison, so an out-of-range position that
    // lands on the current one counts as no change.
    heardPos = juce::jlimit(-1, static_cast<int>(entries.size()) - 1, heardPos);
    if (entries == list && heardPos == heard) return false;
    list = std::move(entries);
    heard = heardPos;
    return true;
}

bool PlayQueue::setHeard(int pos) {
    pos = juce::jlimit(-1, size() - 1, pos);
    if (pos == heard) return false;
    heard = pos;
    return true;
}

}  // namespace quorvel
