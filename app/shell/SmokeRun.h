#pragma once

#include <juce_events/juce_events.h>

#include <memory>

#include "controller/AppServices.h"
#include "controller/MainComponent.h"
#include "shell/SmokeOptions.h"

namespace quorvel {

// The command-line smoke run: plays the seed imported from a folder, or the
// library as it was left, for a number of seconds, printing what it does and
// a status line every second on standard output, then ends the process with
// exit code 0, or 1 when there was nothing to play. Message thread; the
// services and the window must outlive it.
class SmokeRun : private juce::Timer {
public:
    SmokeRun(AppServices& services, MainComponent& window, const SmokeOptions& options);
    ~SmokeRun() override;

    // The services' options for a smoke run: a seed run plays the seed from
    // memory, a library run reads the library file only; neither pushes to
    // the cloud.
    static AppServices::Options servicesOptions(const SmokeOptions& options);

private:
    void timerCallback() override;
    void startLibrary();
    void startSeed();

    AppServices& services;
    MainComponent& window;
    const SmokeOptions options;
    int ticks = 0;
    bool started = false;
    bool firstAudioReported = false;
    // Cleared when the run ends, for a start still queued on the message thread.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace quorvel
