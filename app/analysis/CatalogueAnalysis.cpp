/*
 * Keeps the running analyses in step with the catalogue's unmeasured tracks. Each follow queues
 * the tracks that need measuring and cancels those that no longer do; a finished record is applied
 * to the catalogue and leads to another follow. Failed ids stay in a list that follow skips, and a
 * timer reports progress while anything is queued or running.
 */
#include "analysis/CatalogueAnalysis.h"

#include <algorithm>

namespace quorvel {

namespace {

// Often enough for a percentage to move smoothly, rarely enough to cost nothing.
constexpr int kProgressIntervalMs = 250;

juce::String utf8(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }

bool needsAnalysis(const TrackMeta& t) { return !t.missing && !t.id.empty() && t.features.analyser_version == 0; }

}  // namespace

CatalogueAnalysis::CatalogueAnalysis(Catalogue& catalogue_, DecodeFile decode, int workers)
    : catalogue(catalogue_), analyses(std::move(decode), workers) {
    analyses.onAnalysed = [this](const std::string& id, const std::string& recordJson) { analysed(id, recordJson); };
    analyses.onFailed = [this](const std::string& id, const juce::String& error) {
        failed.push_back(id);
        if (onFailed) onFailed(error);
        if (onProgress) onProgress();
    };
}

CatalogueAnalysis::~CatalogueAnalysis() { stopTimer(); }

void CatalogueAnalysis::follow() {
    std::vector<std::string> present;
    for (const TrackMeta& t : catalogue.tracks()) {
        if (!needsAnalysis(t)) continue;
        present.push_back(t.id);
        if (std::find(failed.begin(), failed.end(), t.id) != failed.end()) continue;
        // Ids already queued or running are ignored by analyse, so follow can run after every
        // change.
        analyses.analyse(t.id, juce::File(juce::String::fromUTF8(t.id.c_str())), t.features.to_json().dump(-1));
    }
    // ids returns a copy, so cancel can erase from the job list during the loop.
    for (const std::string& id : analyses.ids())
        if (std::find(present.begin(), present.end(), id) == present.end()) analyses.cancel(id);
    if (analyses.isBusy())
        startTimer(kProgressIntervalMs);
    else
        stopTimer();
    if (onProgress) onProgress();
}

void CatalogueAnalysis::analysed(const std::string& id, const std::string& recordJson) {
    if (juce::String error; !catalogue.applyAnalysis(id, recordJson, error)) {
        // Without this entry the follow below would queue the still unmeasured track again, and a
        // save that keeps failing would repeat the analysis endlessly.
        failed.push_back(id);
        if (onFailed) onFailed(error);
    } else if (onRecordSaved) {
        onRecordSaved();
    }
    follow();
}

juce::String CatalogueAnalysis::describe(double& progress) const {
    const std::vector<std::string> ids = analyses.ids();
    if (ids.empty()) return {};
    // The one furthest along is the one a user watches.
    const auto lead = std::max_element(ids.begin(), ids.end(), [this](const std::string& a, const std::string& b) {
        // Equal shares keep the earliest: while every job stands at 0, the lead is the one asked
        // for first.
        return analyses.progressOf(a) < analyses.progressOf(b);
    });
    progress = analyses.progressOf(*lead);
    juce::String text = utf8("正在分析：") + juce::File(juce::String::fromUTF8(lead->c_str())).getFileName() + " " +
                        juce::String(juce::roundToInt(progress * 100.0)) + "%";
    if (ids.size() > 1) text += utf8("（共 ") + juce::String(static_cast<int>(ids.size())) + utf8(" 首）");
    return text;
}

void CatalogueAnalysis::timerCallback() {
    // A failure ends an analysis without a follow: the last one stops the timer.
    if (!analyses.isBusy()) stopTimer();
    if (onProgress) onProgress();
}

}  // namespace quorvel
