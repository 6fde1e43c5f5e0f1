/*
 * Runs a folder scan as a state machine that goes from idle through walking and loading back to
 * idle. start() launches a worker that gathers candidates and wakes the message thread through the
 * async updater. handleAsyncUpdate() reports the walk's position until walkDone is set, then joins
 * the worker; from there each update does one loading step and triggers the next, until finish()
 * reports the result. While the worker runs, the mutex guards walkingIn, entriesWalked and
 * candidates.
 */
#include "plugins/PluginFolderScan.h"

namespace quorvel {

namespace {
// How often the walk tells the window where it is.
constexpr juce::uint32 kNoticeMs = 50;
}  // namespace

PluginFolderScan::PluginFolderScan(PluginHost& pluginHost) : host(pluginHost) {}

PluginFolderScan::~PluginFolderScan() {
    cancelled = true;
    joinWorker();
    // Comes after the join, because the worker can trigger an update right up to its end.
    cancelPendingUpdate();
}

bool PluginFolderScan::start(const juce::File& dir, juce::String& error) {
    if (isBusy()) {
        error = "a folder scan is already running";
        return false;
    }
    if (!dir.isDirectory()) {
        error = "not a directory: " + dir.getFullPathName();
        return false;
    }
    // Assigning to a std::thread that is still joinable terminates the process.
    joinWorker();
    folder = dir;
    // The baseline from which finish() counts the added types.
    typesBefore = host.knownPlugins.getNumTypes();
    cancelled = false;
    walkDone = false;
    walkingIn = dir;
    entriesWalked = 0;
    candidates = {};
    nextBundle = 0;
    lv2Listed = false;
    lv2Plugins.clear();
    nextLv2 = 0;
    phase = Phase::walking;
    worker = std::thread([this, dir] { walk(dir); });
    return true;
}

void PluginFolderScan::walk(juce::File dir) {
    juce::uint32 lastNotice = juce::Time::getMillisecondCounter();
    PluginHost::FolderCandidates found = PluginHost::findFolderCandidates(dir, [&](const juce::File& entry) {
        if (cancelled) return false;
        const juce::uint32 now = juce::Time::getMillisecondCounter();
        const std::lock_guard<std::mutex> lock(mutex);
        ++entriesWalked;
        // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 50 is 56 ms,
        // so a notice is due.
        if (now - lastNotice >= kNoticeMs) {
            lastNotice = now;
            walkingIn = entry.getParentDirectory();
            triggerAsyncUpdate();
        }
        return true;
    });
    {
        const std::lock_guard<std::mutex> lock(mutex);
        candidates = std::move(found);
    }
    // Set once the candidates are stored, so whoever sees the flag finds them complete. The
    // trigger has to follow it: an update that ran before the flag was set would report progress
    // and return, with nothing to wake it again.
    walkDone = true;
    triggerAsyncUpdate();
}

void PluginFolderScan::handleAsyncUpdate() {
    if (phase == Phase::walking) {
        if (!walkDone) {
            juce::String where;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                where = walkingIn.getFullPathName();
            }
            if (onProgress) onProgress(where, -1.0);
            return;
        }
        // A cancelled walk passes through here too; loadNext() sees the flag on the next turn and
        // finishes.
        joinWorker();
        phase = Phase::loading;
        // The first bundle is named before it is loaded, so the window shows
        // what it is waiting for.
        announce();
        triggerAsyncUpdate();
        return;
    }
    if (phase == Phase::loading) loadNext();
}

// Progress counts the bundles already done: naming the second of four reports 0.25. Past the last
// bundle nothing is reported.
void PluginFolderScan::announce() {
    const int total = candidates.bundles.size();
    if (nextBundle < total && onProgress)
        onProgress(candidates.bundles[nextBundle].getFileName(), static_cast<double>(nextBundle) / total);
}

void PluginFolderScan::loadNext() {
    if (cancelled) {
        finish();
        return;
    }
    // One step per turn: first each bundle, then a single listing of the LV2 plugins if the walk
    // saw any, then each of those. lv2Listed keeps an empty listing from being repeated.
    if (nextBundle < candidates.bundles.size()) {
        host.scanFolderCandidate(candidates.bundles[nextBundle++]);
        announce();
    } else if (candidates.anyLv2 && !lv2Listed) {
        lv2Listed = true;
        lv2Plugins = host.newLv2PluginsUnder(folder);
    } else if (nextLv2 < lv2Plugins.size()) {
        host.scanLv2Plugin(lv2Plugins[nextLv2++]);
    } else {
        finish();
        return;
    }
    triggerAsyncUpdate();
}

void PluginFolderScan::finish() {
    // Idle before onFinished is called, so the callback may start another scan. What it is passed
    // is worked out beforehand.
    phase = Phase::idle;
    joinWorker();
    const int added = host.knownPlugins.getNumTypes() - typesBefore;
    const bool wasCancelled = cancelled;
    const juce::String error = added == 0 && !wasCancelled ? PluginHost::nothingFoundUnder(folder) : juce::String();
    if (onFinished) onFinished(added, error, wasCancelled);
}

void PluginFolderScan::joinWorker() {
    if (worker.joinable()) worker.join();
}

}  // namespace quorvel
