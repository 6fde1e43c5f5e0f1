#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "controller/AppServices.h"
#include "controller/MainComponent.h"

namespace quorvel::test {

// The services a window is made over, constructed before it and destroyed
// after it.
struct ServicesForWindow {
    ServicesForWindow(juce::ApplicationProperties& properties, AppServices::Options options)
        : services(properties, options) {}
    AppServices services;
};

// The application's window over services of its own, as the application
// opens them: a MainComponent to the test.
class OpenWindow : private ServicesForWindow, public MainComponent {
public:
    explicit OpenWindow(juce::ApplicationProperties& properties, AppServices::Options options = {})
        : ServicesForWindow(properties, options), MainComponent(ServicesForWindow::services) {}
};

}  // namespace quorvel::test
