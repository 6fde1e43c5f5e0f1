#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <string>

#include "analysis/BackgroundAnalysis.h"
#include "catalogue/Catalogue.h"
#include "media/DecodeFile.h"

namespace quorvel {

// Keeps the catalogue measured: every playable track without a measured
// record (added, dropped, or imported before it was measured) is analysed in
// the background, and its record goes to the catalogue and the library file
// the moment it is ready. A track that leaves the catalogue stops its
// analysis; one measured already (from the library or the seed) is never
// analysed again. Message thread only.
class CatalogueAnalysis : private juce::Timer {
public:
    // A record was saved: the player should be rebuilt with it.
    std::function<void()> onRecordSaved;
    // Progress changed, for the views that show it.
    std::function<void()> onProgress;
    // An analysis or its saving failed; the text is for the user.
    std::function<void(const juce::String& error)> onFailed;

    // `decode` reads a track's file on the analysis workers.
    CatalogueAnalysis(Catalogue& catalogue, DecodeFile decode, int workers = BackgroundAnalysis::defaultWorkers());
    ~CatalogueAnalysis() override;

    // After the catalogue changed: starts what is new, stops what left.
    void follow();
    // The share done of the track `id`'s analysis (0 while it waits), or -1.
    double progressOf(const std::string& id) const { return analyses.progressOf(id); }
    bool isBusy() const { return analyses.isBusy(); }
    // For the busy bar: the track analysed first among those queued, with
    // its progress and the count; empty when idle.
    juce::String describe(double& progress) const;

private:
    void timerCallback() override;
    void analysed(const std::string& id, const std::string& recordJson);

    Catalogue& catalogue;
    BackgroundAnalysis analyses;
    // Tracks whose analysis failed are not tried again in this run.
    std::vector<std::string> failed;
};

}  // namespace quorvel
