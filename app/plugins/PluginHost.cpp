// The chain's edits and its place in the settings file.
#include "plugins/PluginHost.h"

#include "plugins/CrashCulprit.h"

namespace quorvel {

namespace {
constexpr int kPlayChannels = 2;
}

PluginHost::PluginHost(juce::PropertiesFile* settings) : props(settings) {
    // Installed before this host loads any plugin, so a crash in the first one is already
    // recorded.
    crash_culprit::install(culpritRecordFile());
    formatManager.addDefaultFormats();
    graph.setPlayConfigDetails(kPlayChannels, kPlayChannels, sampleRate, blockSize);
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    inputNode =
        graph.addNode(std::make_unique<IO>(IO::audioInputNode), {}, juce::AudioProcessorGraph::UpdateKind::sync);
    outputNode =
        graph.addNode(std::make_unique<IO>(IO::audioOutputNode), {}, juce::AudioProcessorGraph::UpdateKind::sync);
    // Joins input straight to output, so audio passes through until rebuildGraph() wires a chain
    // in between.
    for (int c = 0; c < kPlayChannels; ++c)
        graph.addConnection({{inputNode->nodeID, c}, {outputNode->nodeID, c}},
                            juce::AudioProcessorGraph::UpdateKind::sync);
}

PluginHost::~PluginHost() {
    // Editors have to go before the graph is cleared, which destroys the plugins they belong to.
    for (const ChainSlot& slot : chain) closeEditorsOf(slot.nodeId);
    graph.releaseResources();
    graph.clear(juce::AudioProcessorGraph::UpdateKind::sync);
}

bool PluginHost::addToChain(const juce::PluginDescription& desc, juce::String& error) {
    if (isBlacklisted(desc.fileOrIdentifier)) {
        error = "refused: " + desc.name + " is blacklisted (crashed last run)";
        return false;
    }
    juce::PluginDescription known;
    if (!findKnown(desc.fileOrIdentifier, known)) knownPlugins.addType(desc);

    ChainSlot slot;
    slot.desc = desc;
    chain.push_back(slot);
    rebuildGraph();
    // rebuildGraph() keeps the slot order and marks a slot it could not bring to life, so the last
    // slot tells how the new plugin fared. On failure the slot is dropped and the graph rebuilt
    // without it.
    if (chain.back().missing) {
        chain.pop_back();
        rebuildGraph();
        error = "could not instantiate " + desc.name;
        return false;
    }
    saveToProps();
    return true;
}

bool PluginHost::removeFromChain(int index) {
    if (index < 0 || index >= static_cast<int>(chain.size())) return false;
    // Copied, because the slot is erased before the identifier is used.
    const juce::String uid = chain[static_cast<size_t>(index)].desc.fileOrIdentifier;
    closeEditorsOf(chain[static_cast<size_t>(index)].nodeId);
    chain.erase(chain.begin() + index);
    rebuildGraph();
    // Runs once the slot is out of the chain, so the marker survives only if another slot still
    // plays the same plugin.
    disarmUnlessLive(uid);
    saveToProps();
    return true;
}

// `to` is the index the slot ends up at: moving 0 to 2 in A, B, C, D first leaves B, C, D and then
// gives B, C, A, D. The slot keeps its node id, so a live plugin is rewired rather than loaded
// again.
bool PluginHost::moveSlot(int from, int to) {
    const int n = static_cast<int>(chain.size());
    if (from == to || from < 0 || to < 0 || from >= n || to >= n) return false;
    ChainSlot moved = chain[static_cast<size_t>(from)];
    chain.erase(chain.begin() + from);
    chain.insert(chain.begin() + to, moved);
    rebuildGraph();
    saveToProps();
    return true;
}

// Counts bypassed plugins too, unlike recountActive().
int PluginHost::numLoadedPlugins() const {
    int live = 0;
    for (const ChainSlot& slot : chain)
        if (slot.nodeId != 0) ++live;
    return live;
}

juce::AudioProcessor* PluginHost::getSlotProcessor(int index) const {
    if (index < 0 || index >= static_cast<int>(chain.size())) return nullptr;
    const ChainSlot& slot = chain[static_cast<size_t>(index)];
    if (slot.nodeId == 0) return nullptr;
    auto* node = graph.getNodeForId(juce::AudioProcessorGraph::NodeID{slot.nodeId});
    return node != nullptr ? node->getProcessor() : nullptr;
}

// Empty when the slot is not live or the plugin reports no state; keepLiveStates() and
// serialiseChain() then fall back on the stored state.
juce::String PluginHost::getSlotStateBase64(int index) const {
    juce::AudioProcessor* processor = getSlotProcessor(index);
    if (processor == nullptr) return {};
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    return state.isEmpty() ? juce::String() : state.toBase64Encoding();
}

void PluginHost::loadFromProps() {
    if (props == nullptr) return;
    // The order matters: restoreChain() looks up known types, and the rebuild it ends with skips
    // blacklisted plugins, so both lists must be loaded first.
    loadKnownPluginsFromProps();
    loadBlacklistFromProps();
    restoreChain(props->getValue("plugins/chain", "[]"));
}

void PluginHost::saveToProps() {
    if (props == nullptr) return;
    props->setValue("plugins/chain", serialiseChain());
    saveKnownPluginsToProps();
    saveBlacklistToProps();
    // setValue() changes the values in memory; this writes them to disk, and only if something
    // changed.
    if (props->needsToBeSaved()) props->saveIfNeeded();
}

// Of three slots, one bypassed and one not live, only the third counts.
void PluginHost::recountActive() {
    int active = 0;
    for (const ChainSlot& slot : chain)
        if (slot.nodeId != 0 && !slot.bypassed) ++active;
    activeCount.store(active);
}

void PluginHost::setNodeBypass(const ChainSlot& slot) {
    auto* node = graph.getNodeForId(juce::AudioProcessorGraph::NodeID{slot.nodeId});
    if (node == nullptr) return;
    // A plugin with a bypass parameter of its own is switched through it as well; the node's flag
    // is set in either case and covers plugins without one.
    if (auto* bypass = node->getProcessor()->getBypassParameter())
        bypass->setValueNotifyingHost(slot.bypassed ? 1.0f : 0.0f);
    node->setBypassed(slot.bypassed);
}

}  // namespace quorvel
