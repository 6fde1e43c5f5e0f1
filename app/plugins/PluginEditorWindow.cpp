// Plugin editors in windows of their own. The host remembers every window it
// made, so that an editor never outlives the plugin it belongs to.
#include "plugins/PluginHost.h"

#include "ui/theme/AmbrelColours.h"

namespace quorvel {

PluginEditorWindow::PluginEditorWindow(const juce::String& title)
    : juce::DocumentWindow(title, AmbrelColours::background, juce::DocumentWindow::closeButton, true) {}

void PluginEditorWindow::closeButtonPressed() {
    // The window does not close itself; whoever owns it decides through this callback.
    if (onCloseRequested) onCloseRequested(this);
}

std::unique_ptr<PluginEditorWindow> PluginHost::createEditorWindow(int index) {
    // Null for an index out of range or a slot that is not live, so the chain access further down
    // needs no check of its own.
    juce::AudioProcessor* plugin = getSlotProcessor(index);
    if (plugin == nullptr || !plugin->hasEditor()) return nullptr;
    juce::AudioProcessorEditor* editor = plugin->createEditor();
    if (editor == nullptr) return nullptr;

    const ChainSlot& slot = chain[static_cast<size_t>(index)];
    auto window = std::make_unique<PluginEditorWindow>(slot.desc.name);
    // The window takes ownership of the editor and fits its size to it.
    window->setContentOwned(editor, true);
    window->setResizable(true, true);
    window->centreWithSize(window->getWidth(), window->getHeight());
    window->setVisible(true);
    // The caller owns the window; the host's pointer turns null when it is destroyed. The key is
    // the node id because a slot's index changes when the chain is reordered.
    editors.emplace_back(slot.nodeId, juce::Component::SafePointer<PluginEditorWindow>(window.get()));
    return window;
}

void PluginHost::closeEditorsOf(juce::uint32 nodeId) {
    for (auto& [id, window] : editors) {
        if (id != nodeId || window == nullptr) continue;
        // Deletes the editor at once, while its plugin still exists, whatever the owner then does
        // with the window.
        window->clearContentComponent();
        window->setVisible(false);
        if (window->onCloseRequested) window->onCloseRequested(window.getComponent());
    }
    // Done after the loop, since erasing inside it would invalidate the iteration. Entries whose
    // window is already gone are swept out as well.
    editors.erase(std::remove_if(editors.begin(), editors.end(),
                                 [nodeId](const auto& e) { return e.first == nodeId || e.second == nullptr; }),
                  editors.end());
}

}  // namespace quorvel
