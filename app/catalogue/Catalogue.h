#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>
#include <string>
#include <vector>

#include "catalogue/TrackMeta.h"
#include "kelvo/json.h"
#include "kelvo/library.h"

namespace quorvel {

// Every track the user imported (the library), in the order they came in,
// and the library file that keeps them (records, calibrations and order)
// between runs. What plays, and in which order, is the queue's. Every
// change reaches the file and memory together, or neither.
//
// Threads: the message thread makes every change and reads `tracks()`; the
// import's probe may run on any thread and reads under the lock. The lock is held only while memory changes or is
// copied, never while a file is written or read.
class Catalogue {
public:
    // `formats` opens the files to import; it must outlive the catalogue.
    explicit Catalogue(juce::AudioFormatManager& formats);

    static juce::File defaultLibraryFile();

    // ---- the library file
    // False with `error` when the file is there but unusable (unreadable, not
    // a file, not a library): the catalogue stays as it was and the file's
    // bytes are kept at `unusableLibraryKeptAt()`. A library whose strings
    // hold unescaped control characters still loads; the log says so.
    bool loadLibrary(const juce::File& file, juce::String& error);
    // False with `error` when the file could not be written.
    bool saveLibrary(const juce::File& file, juce::String& error);
    // From now on the catalogue changes in memory only: the library file is
    // read but never written, moved or set aside (smoke runs against a
    // user's profile).
    void keepLibraryInMemory() { libraryInMemory = true; }
    const juce::File& libraryFile() const { return libraryPath; }
    // Where the last load moved an unusable library file, or the file itself
    // when it could not be moved (never written over then); none otherwise.
    const juce::File& unusableLibraryKeptAt() const { return unusableKeptAt; }
    // The records as the library file holds them.
    const kelvo::LocalLibrary& library() const { return records; }

    // ---- reading
    // Message thread only.
    const std::vector<TrackMeta>& tracks() const { return rows; }

    // ---- import
    // Adds the file's track once it opens as audio; its audio is decoded when
    // the mix needs it. The caller saves the library file.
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
    // The record of the track imported from `fileName`, in memory; the
    // caller saves the library file. False when no track has that name.
    bool adoptRecord(const std::string& fileName, const kelvo::TrackFeatures& record);

    // ---- edits, in the catalogue and the library file together or in neither
    bool removeTrack(int row, juce::String& error);
    // The user's grid for one track.
    bool recordCalibration(int row, double firstBeatOffsetSec, double bpmScale, double nudgeMs, int downbeatBeat,
                           juce::String& error);
    // A measured record for the track `id`. The track keeps its path, title,
    // artist, source and calibration as they are now.
    bool applyAnalysis(const std::string& id, const std::string& recordJson, juce::String& error);
    // Tracks whose files could not be decoded; memory only.
    void markMissing(const std::vector<std::string>& ids);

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

private:
    std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex); }
    // Caller holds the lock. True when `file` may go in (`already` when it is in).
    bool nameFreeFor(const juce::File& file, bool& already, juce::String& error) const;
    // True without writing when no library file was loaded or saved yet.
    bool writeLibraryFile(const kelvo::LocalLibrary& updated, juce::String& error) const;
    // Makes `edited` the catalogue, with the library in its order, once the
    // file holds it; `removedPath` loses its record.
    bool commit(std::vector<TrackMeta> edited, const std::string& removedPath, juce::String& error);
    // `record` replaces the stored one whole, in the file and then in memory.
    bool storeWhole(const kelvo::TrackFeatures& record, juce::String& error);

    juce::AudioFormatManager& formats;
    mutable std::mutex mutex;
    std::vector<TrackMeta> rows;
    kelvo::LocalLibrary records;
    juce::File libraryPath;
    juce::File unusableKeptAt;
    bool libraryInMemory = false;

    JUCE_DECLARE_NON_COPYABLE(Catalogue)
};

}  // namespace quorvel
