#pragma once

#include "app/plugins/plugin_test_support.h"
#include "ui/views/PluginPanel.h"

namespace quorvel::test {

// The effects panel over a real plugin host in a home folder of its own.
class PluginPanelHome : public PluginHome {
protected:
    PluginPanelHome() { panel.setSize(520, 420); }
    // Scans and mounts the plugin in `file` at the end of the chain.
    void mount(const juce::File& file) {
        juce::String error;
        ASSERT_TRUE(host.addToChain(scanned(host, file), error)) << error;
        panel.refresh();
    }

    PluginHost host{settings()};
    PluginPanel panel{host};
};

}  // namespace quorvel::test
