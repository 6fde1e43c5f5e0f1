// Turning the chain into the processing graph. Plugins that are already live
// stay live across an edit (their sound, their editor and the user's
// unsaved tweaks survive mounting or moving another one); only slots that
// are not live are loaded, and that happens before the audio is touched.
#include "plugins/CrashCulprit.h"
#include "plugins/PluginHost.h"

namespace quorvel {

namespace {
constexpr int kPlayChannels = 2;
constexpr juce::uint32 kQuietWaitMs = 250;

using NodeID = juce::AudioProcessorGraph::NodeID;
// Edits are batched; one synchronous update at the end hands the audio
// thread the new processing order.
constexpr auto kBatched = juce::AudioProcessorGraph::UpdateKind::async;

// Stereo on the main buses where the plugin allows it; a plugin that stays
// mono processes the left channel and the right one passes around it.
void preferStereo(juce::AudioPluginInstance& plugin) {
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty()) return;
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    plugin.setBusesLayout(layout);
}
}  // namespace

// Holds the chain's output at silence while the graph is rewired. Waits only
// while the device is actually pulling audio, and never for long.
class PluginHost::QuietEdit {
public:
    explicit QuietEdit(PluginHost& h) : host(h) {
        if (!host.audioIsRunning()) return;
        host.quietRequested.store(true);
        const juce::uint32 deadline = juce::Time::getMillisecondCounter() + kQuietWaitMs;
        while (!host.quietReached.load() && host.audioIsRunning() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep(1);
    }
    ~QuietEdit() { host.quietRequested.store(false); }

private:
    PluginHost& host;
};

void PluginHost::keepLiveStates() {
    for (size_t i = 0; i < chain.size(); ++i) {
        const juce::String state = getSlotStateBase64(static_cast<int>(i));
        if (state.isNotEmpty()) chain[i].state = state;
    }
}

void PluginHost::rebuildGraph() {
    keepLiveStates();

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> loaded(chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
        ChainSlot& slot = chain[i];
        slot.missing = slot.blacklisted = false;
        if (slot.nodeId != 0 && graph.getNodeForId(NodeID{slot.nodeId}) != nullptr) continue;
        slot.nodeId = 0;
        const juce::String& uid = slot.desc.fileOrIdentifier;
        if (uid.isEmpty()) {
            slot.missing = true;
            continue;
        }
        if (isBlacklisted(uid)) {
            slot.missing = slot.blacklisted = true;
            continue;
        }
        // A plugin that crashes while it is made would otherwise take every
        // start down with it.
        writeMarker(uid, slot.desc.name, Phase::load);
        PluginCallGuard inside(uid);
        juce::String ignored;
        auto plugin = formatManager.createPluginInstance(slot.desc, sampleRate, blockSize, ignored);
        if (plugin == nullptr) {
            slot.missing = true;
            disarmUnlessLive(uid);
            continue;
        }
        juce::MemoryBlock state;
        if (slot.state.isNotEmpty() && state.fromBase64Encoding(slot.state) && !state.isEmpty())
            plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        preferStereo(*plugin);
        loaded[i] = std::move(plugin);
    }

    QuietEdit quiet(*this);
    const juce::ReferenceCountedArray<juce::AudioProcessorGraph::Node> nodes = graph.getNodes();
    for (const auto& node : nodes) {
        const juce::uint32 id = node->nodeID.uid;
        if (id == inputNode->nodeID.uid || id == outputNode->nodeID.uid) continue;
        const bool owned = std::any_of(chain.begin(), chain.end(), [id](const ChainSlot& s) { return s.nodeId == id; });
        if (!owned) {
            closeEditorsOf(id);
            graph.removeNode(node->nodeID, kBatched);
        }
    }
    for (const auto& connection : graph.getConnections()) graph.removeConnection(connection, kBatched);

    NodeID previous[kPlayChannels] = {inputNode->nodeID, inputNode->nodeID};
    // Feeds both channels through a node; a plugin with fewer channels than
    // the bus leaves the others to pass around it.
    const auto feed = [this, &previous](juce::AudioProcessorGraph::Node& node) {
        for (int c = 0; c < kPlayChannels; ++c) {
            const auto* processor = node.getProcessor();
            if (processor->getTotalNumInputChannels() <= c || processor->getTotalNumOutputChannels() <= c) continue;
            graph.addConnection({{previous[c], c}, {node.nodeID, c}}, kBatched);
            previous[c] = node.nodeID;
        }
    };
    for (size_t i = 0; i < chain.size(); ++i) {
        ChainSlot& slot = chain[i];
        if (loaded[i] != nullptr) {
            auto node = graph.addNode(std::move(loaded[i]), {}, kBatched);
            if (node == nullptr) {
                slot.missing = true;
                disarmUnlessLive(slot.desc.fileOrIdentifier);
                continue;
            }
            slot.nodeId = node->nodeID.uid;
            setNodeBypass(slot);
        }
        if (slot.nodeId == 0) continue;
        feed(*graph.addNode(std::make_unique<CulpritProbe>(slot.desc.fileOrIdentifier), {}, kBatched));
        feed(*graph.getNodeForId(NodeID{slot.nodeId}));
        writeMarker(slot.desc.fileOrIdentifier, slot.desc.name, Phase::play);
    }
    feed(*graph.addNode(std::make_unique<CulpritProbe>(juce::String()), {}, kBatched));
    for (int c = 0; c < kPlayChannels; ++c) graph.addConnection({{previous[c], c}, {outputNode->nodeID, c}}, kBatched);
    graph.removeIllegalConnections(juce::AudioProcessorGraph::UpdateKind::sync);
    recountActive();
}

// A bypass switches how a live plugin runs, so it is a rewiring as well.
void PluginHost::setSlotBypassed(int index, bool bypassed) {
    if (index < 0 || index >= static_cast<int>(chain.size())) return;
    ChainSlot& slot = chain[static_cast<size_t>(index)];
    slot.bypassed = bypassed;
    if (slot.nodeId != 0) {
        QuietEdit quiet(*this);
        setNodeBypass(slot);
        recountActive();
    }
    saveToProps();
}

}  // namespace quorvel
