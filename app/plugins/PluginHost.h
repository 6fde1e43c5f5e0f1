#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "kelvo/engine_rate.h"

namespace quorvel {

// A plugin's editor in a window of its own; the window's owner decides what
// closing it means.
class PluginEditorWindow : public juce::DocumentWindow {
public:
    explicit PluginEditorWindow(const juce::String& title);
    void closeButtonPressed() override;

    std::function<void(PluginEditorWindow*)> onCloseRequested;
};

// One entry of the master chain. A slot is live while its plugin runs in the
// graph (nodeId != 0).
struct ChainSlot {
    juce::PluginDescription desc;
    juce::uint32 nodeId = 0;
    bool bypassed = false;
    bool missing = false;
    bool blacklisted = false;
    juce::String state;  // MemoryBlock::toBase64Encoding form; empty when none
};

// The master effects chain between the mix and the device, and the guard
// against plugins that crash: every plugin being scanned, loaded or played
// has a marker file on disk that only an orderly end removes, so a plugin
// that took the process down is blacklisted at the next start. Plugins are
// keyed by their identifier (a VST3 bundle's path, an LV2 plugin's URI).
// Everything but the three audio operations runs on the message thread.
class PluginHost {
public:
    explicit PluginHost(juce::PropertiesFile* props);
    ~PluginHost();

    // ---- the chain
    bool addToChain(const juce::PluginDescription& desc, juce::String& error);
    bool removeFromChain(int index);
    bool moveSlot(int from, int to);
    void setSlotBypassed(int index, bool bypassed);
    int numActivePlugins() const { return activeCount.load(); }
    int numLoadedPlugins() const;
    juce::AudioProcessor* getSlotProcessor(int index) const;
    juce::String getSlotStateBase64(int index) const;
    std::unique_ptr<PluginEditorWindow> createEditorWindow(int index);
    juce::String serialiseChain() const;
    bool restoreChain(const juce::String& json);
    void loadFromProps();
    void saveToProps();

    // ---- scanning
    int scanDefaultLocations(juce::String& error);
    // The whole folder scan at once, blocking the caller; the window scans
    // with PluginFolderScan instead, which runs the same steps below.
    int scanDirectory(const juce::File& dir, juce::String& error);

    // What a folder holds that may be plugins, found by name without loading
    // any, in the order a folder scan tries them: bundles "*.vst3", files
    // "*.vst3", bundles "*.component"; and whether it holds LV2 bundles.
    struct FolderCandidates {
        juce::Array<juce::File> bundles;
        bool anyLv2 = false;
    };
    // Touches nothing of a host: any thread. `keepGoing` is asked at every
    // entry walked; false ends the walk, leaving what was found so far.
    static FolderCandidates findFolderCandidates(const juce::File& dir,
                                                 const std::function<bool(const juce::File&)>& keepGoing = nullptr);
    // One candidate of a folder scan, unless blacklisted; its error is dropped.
    void scanFolderCandidate(const juce::File& bundle);
    // The LV2 plugins the folder's bundles add (loading their descriptions,
    // not the plugins), and scanning one of them; none when LV2 is not built in.
    juce::StringArray newLv2PluginsUnder(const juce::File& dir);
    void scanLv2Plugin(const juce::String& uri);
    static juce::String nothingFoundUnder(const juce::File& dir) {
        return "no plugins found under " + dir.getFullPathName();
    }
    bool scanFile(const juce::File& file, juce::String& error);
    bool scanOneFileWithFormat(const juce::File& file, juce::AudioPluginFormat& format, juce::String& error);
    // Known types that are effects for a stereo bus, in the known list's
    // order: a mono plugin would process one side of the mix only.
    juce::Array<juce::PluginDescription> getKnownPlugins() const;
    static bool isStereoEffect(const juce::PluginDescription& type);
    bool findKnown(const juce::String& uid, juce::PluginDescription& out) const;

    // ---- crash protection
    bool isBlacklisted(const juce::String& uid) const { return blacklist.contains(uid); }
    // Why a plugin is on the blacklist, as the panel says it ("扫描时崩溃", ...);
    // empty when its marker is gone or said nothing.
    juce::String blacklistReason(const juce::String& uid) const;
    void removeFromBlacklist(const juce::String& uid);
    void clearBlacklist();
    juce::StringArray checkCrashMarkers();
    void writeCrashMarker(const juce::String& uid, const juce::String& name);
    void removeCrashMarker(const juce::String& uid);
    void clearCrashMarkers();
    static juce::File crashMarkerDir();
    static juce::File crashMarkerFileFor(const juce::String& uid);
    // Names the one plugin a crash happened in, when it happened inside one.
    static juce::File culpritRecordFile() { return crashMarkerDir().getChildFile("last_crash.culprit"); }

    // ---- audio (device thread)
    void prepareToPlay(double sampleRate, int blockSize);
    void releaseResources();
    void processBlock(juce::AudioBuffer<float>& buffer);

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    juce::AudioProcessorGraph graph;
    juce::AudioProcessorGraph::Node::Ptr inputNode, outputNode;
    std::vector<ChainSlot> chain;
    juce::StringArray blacklist;
    juce::StringArray armedMarkers;

private:
    enum class Phase { scan, load, play };
    class QuietEdit;

    // Scans a file's path or an LV2 plugin's URI under a crash marker.
    bool scanIdentifierWithFormat(const juce::String& id, juce::AudioPluginFormat& format, juce::String& error);
    void rebuildGraph();
    void keepLiveStates();
    void recountActive();
    void setNodeBypass(const ChainSlot& slot);
    void closeEditorsOf(juce::uint32 nodeId);
    void writeMarker(const juce::String& uid, const juce::String& name, Phase phase);
    // Removes a scan's or a load's marker unless the plugin is live elsewhere
    // in the chain, whose marker must stay armed.
    void disarmUnlessLive(const juce::String& uid);
    void saveKnownPluginsToProps();
    void saveBlacklistToProps();
    void loadKnownPluginsFromProps();
    void loadBlacklistFromProps();
    bool audioIsRunning() const;

    std::atomic<int> activeCount{0};
    double sampleRate = kelvo::kEngineRate;  // until the device says otherwise
    int blockSize = 512;
    std::atomic<bool> prepared{false};
    juce::PropertiesFile* props = nullptr;

    std::map<juce::String, juce::String> reasons;
    std::vector<std::pair<juce::uint32, juce::Component::SafePointer<PluginEditorWindow>>> editors;

    // The audio thread fades the chain's output out while the message thread
    // rewires the graph, and back in afterwards, so an edit while playing
    // never jumps between two differently processed signals.
    std::atomic<bool> quietRequested{false};
    std::atomic<bool> quietReached{false};
    std::atomic<juce::uint32> lastProcessMs{0};
    float chainGain = 1.0f;
    float gainStep = 1.0f / 176.0f;
    juce::MidiBuffer noMidi;
};

// An identifier made safe for a file name: ASCII letters, digits, "-", "."
// and "_" kept, every other code point one "_"; "plugin" when nothing is left.
juce::String sanitiseForFilename(const juce::String& uid);

}  // namespace quorvel
