#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "playback/EngineAdapter.h"
#include "playback/SilentClock.h"
#include "settings/MixSettings.h"
#include "shell/SmokeOptions.h"

namespace quorvel {

// The main window's content and the application's controller: it owns the
// engine bridge and the audio device link, builds the top bar and the status
// lines, persists the mix settings, polls the engine twice a second and runs
// the command-line smoke mode.
class MainComponent : public juce::Component, private juce::Timer, private juce::ChangeListener {
public:
    MainComponent(juce::ApplicationProperties& properties, const SmokeOptions& smoke);
    ~MainComponent() override;

    void resized() override;

    void loadSettingsFromProps();
    void saveSettingsToProps();
    void updateStatusLine();

    void onPlayPause();
    void onSkip() { engine->requestSkip(); }
    void onMixNow() { engine->requestEarlyTransition(); }
    void onAddFiles();
    void onImportSeed();
    void onSettingsChanged(const MixSettings& settings);

    EngineAdapter& getEngine() { return *engine; }
    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getPlayButtonText() const { return playButton.getButtonText(); }
    bool isUsingResampler() const { return sourcePlayer.getCurrentSource() == resampler.get(); }

private:
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void updateAudioChain();
    void smokeTick();
    void startLibrarySmoke();
    void addFilesChosen(const juce::Array<juce::File>& files);
    // A message replaces the status line until the next tick; a held notice
    // stays until the next message or the user's next start or pause.
    void showMessage(const juce::String& text);
    void holdNotice(const juce::String& text);

    juce::ApplicationProperties& properties;
    juce::PropertiesFile* userSettings = nullptr;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<EngineAdapter> engine;
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer sourcePlayer;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    // Drains the bridge when there is no device, so the mix goes on in silence.
    std::unique_ptr<SilentClock> silentClock;

    bool rebuildPending = false;
    juce::String heldNotice;

    juce::Label titleLabel;
    juce::TextButton playButton, skipButton, mixNowButton, settingsButton, accountButton, effectsButton;
    juce::Label statusLabel;
    juce::Label syncNoticeLabel;

    SmokeOptions smoke;
    int smokeTicks = 0;
    bool smokeStarted = false;
    bool firstAudioReported = false;

    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};

}  // namespace quorvel
