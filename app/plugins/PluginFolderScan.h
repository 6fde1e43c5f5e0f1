#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "plugins/PluginHost.h"

namespace quorvel {

// Scans a folder the user chose without holding up the window. A worker
// walks the folder for plugin bundles (a walk that may be long: a whole disk
// behind a link); the bundles are then loaded on the message thread, where
// plugins expect to be made and crash markers are written, one bundle per
// turn of the message loop so the window paints between them. The host's
// scanDirectory runs the same steps at once.
// Everything here, callbacks included, is on the message thread; only the
// walk is not.
class PluginFolderScan : private juce::AsyncUpdater {
public:
    // `what` names the folder being walked or the bundle being loaded;
    // `progress` is 0..1 while loading, -1 while the walk cannot tell.
    std::function<void(const juce::String& what, double progress)> onProgress;
    // Types newly known, the host's error text when none, and whether the
    // user cancelled (the types found before that stay known).
    std::function<void(int added, const juce::String& error, bool cancelled)> onFinished;

    explicit PluginFolderScan(PluginHost& host);
    // Stops the walk and waits for it; nothing is reported after.
    ~PluginFolderScan() override;
    PluginFolderScan(const PluginFolderScan&) = delete;
    PluginFolderScan& operator=(const PluginFolderScan&) = delete;

    // False with the error when `dir` is no folder or a scan is running.
    bool start(const juce::File& dir, juce::String& error);
    // Ends the walk at its next entry, or the loading before its next
    // bundle; onFinished follows with `cancelled` set.
    void cancel() { cancelled = true; }
    bool isBusy() const { return phase != Phase::idle; }

private:
    enum class Phase { idle, walking, loading };

    void walk(juce::File dir);
    void handleAsyncUpdate() override;
    // Names the bundle the next turn loads.
    void announce();
    void loadNext();
    void finish();
    void joinWorker();

    PluginHost& host;
    Phase phase = Phase::idle;
    juce::File folder;
    int typesBefore = 0;

    // Shared with the worker.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> walkDone{false};
    std::mutex mutex;
    juce::File walkingIn;
    int entriesWalked = 0;
    PluginHost::FolderCandidates candidates;
    std::thread worker;

    // The loading, message thread only.
    int nextBundle = 0;
    bool lv2Listed = false;
    juce::StringArray lv2Plugins;
    int nextLv2 = 0;
};

}  // namespace quorvel
