// The chain in the settings file: one object per slot with the plugin's
// identifier, its name, the bypass switch and its saved state.
#include "plugins/PluginHost.h"

namespace quorvel {

juce::String PluginHost::serialiseChain() const {
    juce::Array<juce::var> slots;
    for (size_t i = 0; i < chain.size(); ++i) {
        const ChainSlot& slot = chain[i];
        auto* object = new juce::DynamicObject();
        object->setProperty("uid", slot.desc.fileOrIdentifier);
        object->setProperty("name", slot.desc.name);
        object->setProperty("bypassed", slot.bypassed);
        // A live plugin's current state wins. A slot without a running plugin yields an empty
        // string here and keeps its stored state, so saving does not lose the settings of a
        // missing plugin.
        const juce::String live = getSlotStateBase64(static_cast<int>(i));
        object->setProperty("state", live.isNotEmpty() ? live : slot.state);
        slots.add(juce::var(object));
    }
    if (slots.isEmpty()) return "[]";
    return juce::JSON::toString(juce::var(slots), false, 15);
}

bool PluginHost::restoreChain(const juce::String& json) {
    const juce::var parsed = juce::JSON::parse(json);
    const juce::Array<juce::var>* entries = parsed.getArray();
    // Text that is no JSON array leaves the current chain as it was, while "[]" is an array and
    // empties it.
    if (entries == nullptr) return false;

    // Must come before clear(), which drops the node ids the editors are found by.
    for (const ChainSlot& slot : chain) closeEditorsOf(slot.nodeId);
    chain.clear();
    for (const juce::var& entry : *entries) {
        ChainSlot slot;
        slot.desc.fileOrIdentifier = entry["uid"].toString();
        if (slot.desc.fileOrIdentifier.isEmpty()) continue;
        slot.desc.name = entry["name"].toString();
        const juce::var bypassed = entry["bypassed"];
        // Only a JSON boolean counts; an absent value reads as not bypassed.
        slot.bypassed = bypassed.isBool() && static_cast<bool>(bypassed);
        slot.state = entry["state"].toString();
        juce::PluginDescription known;
        // A known type replaces the bare identifier and name with its full description.
        if (findKnown(slot.desc.fileOrIdentifier, known)) slot.desc = known;
        chain.push_back(slot);
    }
    rebuildGraph();
    return true;
}

}  // namespace quorvel
