// One row of the chain in the effects panel. It reads its slot from the
// host when it is built and keeps no copy.
#include "ui/theme/Zh.h"
#include "ui/views/PluginPanel.h"

namespace quorvel {

// The index goes unchecked into `host.chain`, so it must name an existing slot. The row then acts
// by position, which is why any edit that shifts slots needs the rows rebuilt.
PluginPanel::SlotRow::SlotRow(PluginPanel& owner, int slotIndex) : panel(owner), index(slotIndex) {
    PluginHost& host = panel.host;
    const ChainSlot& slot = host.chain[static_cast<size_t>(index)];
    // A zero node id means nothing is running for the slot: bypass and editor are disabled, while
    // move and remove stay usable so a missing or skipped effect can still be taken out.
    const bool live = slot.nodeId != 0;

    juce::String name = slot.desc.name.isNotEmpty() ? slot.desc.name : slot.desc.fileOrIdentifier;
    // The blacklist mark wins when a slot is both blacklisted and missing.
    if (slot.blacklisted)
        name << zh("（黑名单，已跳过）");
    else if (slot.missing)
        name << zh("（缺失）");
    nameLabel.setText(name, juce::dontSendNotification);
    nameLabel.setFont(juce::Font(13.0f));

    bypassToggle.setButtonText(zh("旁通"));
    bypassToggle.setToggleState(slot.bypassed, juce::dontSendNotification);
    bypassToggle.setEnabled(live);
    editorButton.setButtonText(zh("界面"));
    juce::AudioProcessor* plugin = host.getSlotProcessor(index);
    editorButton.setEnabled(live && plugin != nullptr && plugin->hasEditor());
    upButton.setButtonText(juce::String(juce::CharPointer_UTF8("\xe2\x86\x91")));
    upButton.setEnabled(index > 0);
    downButton.setButtonText(juce::String(juce::CharPointer_UTF8("\xe2\x86\x93")));
    // With three slots, index 2 gives 2 + 1 < 3, which is false, so the last row cannot move down.
    downButton.setEnabled(index + 1 < static_cast<int>(host.chain.size()));
    removeButton.setButtonText(zh("移除"));

    PluginPanel& p = panel;
    const int i = index;
    bypassToggle.onClick = [&p, i, this] {
        // JUCE flips the toggle before calling onClick, so this reads the new state.
        p.host.setSlotBypassed(i, bypassToggle.getToggleState());
        afterEdit(p, true);
    };
    editorButton.onClick = [&p, i] { p.openEditorForSlot(i); };
    upButton.onClick = [&p, i] { afterEdit(p, p.host.moveSlot(i, i - 1)); };
    downButton.onClick = [&p, i] { afterEdit(p, p.host.moveSlot(i, i + 1)); };
    removeButton.onClick = [&p, i] { afterEdit(p, p.host.removeFromChain(i)); };

    for (juce::Component* c : std::initializer_list<juce::Component*>{&nameLabel, &bypassToggle, &editorButton,
                                                                      &upButton, &downButton, &removeButton})
        addAndMakeVisible(c);
}

void PluginPanel::SlotRow::afterEdit(PluginPanel& panel, bool changed) {
    // A refused move or removal ends here, with neither a save nor a rebuild.
    if (!changed) return;
    if (panel.onChainChanged) panel.onChainChanged();
    // The clicked button is still inside its own mouse handling, which goes
    // on using it after this returns: the rows are rebuilt once it is done.
    juce::Component::SafePointer<PluginPanel> safe(&panel);
    // The pointer turns null if the panel is deleted before the message runs.
    juce::MessageManager::callAsync([safe] {
        if (safe != nullptr) safe->refresh();
    });
}

// The controls take 236 pixels from the right and the name gets the rest: 164 of a 400 pixel row,
// before its margins.
void PluginPanel::SlotRow::resized() {
    auto area = getLocalBounds();
    removeButton.setBounds(area.removeFromRight(56).reduced(2));
    downButton.setBounds(area.removeFromRight(30).reduced(2));
    upButton.setBounds(area.removeFromRight(30).reduced(2));
    editorButton.setBounds(area.removeFromRight(56).reduced(2));
    bypassToggle.setBounds(area.removeFromRight(64).reduced(2));
    nameLabel.setBounds(area.reduced(4, 2));
}

}  // namespace quorvel
