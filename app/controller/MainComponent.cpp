#include "controller/MainComponent.h"

#include <iostream>

#include "catalogue/Seed.h"
#include "controller/StatusText.h"
#include "media/AudioFormats.h"
#include "settings/MixSettingsStore.h"
#include "ui/theme/AmbrelColours.h"

namespace quorvel {

namespace {

juce::String zh(const char* utf8) { return juce::String(juce::CharPointer_UTF8(utf8)); }

// Smoke mode ends the process; its exit code tells the caller whether the run
// did what it was asked.
void quitWithExitCode(int code) {
    if (auto* app = juce::JUCEApplicationBase::getInstance()) app->setApplicationReturnValue(code);
    juce::JUCEApplicationBase::quit();
}

// A device's usual block: the silent clock drains the ring at the same pace.
constexpr int kSilentBlockFrames = 512;

}  // namespace

MainComponent::MainComponent(juce::ApplicationProperties& properties_, const SmokeOptions& smoke_)
    : properties(properties_), engine(std::make_unique<EngineAdapter>(formatManager)), smoke(smoke_) {
    titleLabel.setText("Quorvel", juce::dontSendNotification);
    playButton.setButtonText(zh("播放"));
    skipButton.setButtonText(zh("切歌"));
    mixNowButton.setButtonText(zh("现在混入"));
    settingsButton.setButtonText(zh("混音设置"));
    accountButton.setButtonText(zh("帐号"));
    effectsButton.setButtonText(zh("效果"));

    userSettings = properties.getUserSettings();
    registerAudioFormats(formatManager);

    resampler = std::make_unique<juce::ResamplingAudioSource>(engine.get(), false, 2);
    silentClock = std::make_unique<SilentClock>(*engine);
    deviceManager.initialiseWithDefaultDevices(0, 2);
    deviceManager.addChangeListener(this);
    updateAudioChain();
    deviceManager.addAudioCallback(&sourcePlayer);

    if (juce::String error; !engine->loadLibrary(EngineAdapter::defaultLibraryFile(), error))
        holdNotice(unusableLibraryNotice(error, engine->unusableLibraryKeptAt, engine->libraryFile));
    loadSettingsFromProps();
    // Decodes nothing: the audio the mix needs first is decoded meanwhile.
    engine->rebuildPlayer();

    titleLabel.setFont(juce::Font(20.0f, juce::Font::bold));
    titleLabel.setColour(juce::Label::textColourId, AmbrelColours::accent);
    statusLabel.setFont(juce::Font(13.0f));
    syncNoticeLabel.setFont(juce::Font(12.0f));
    syncNoticeLabel.setColour(juce::Label::textColourId, AmbrelColours::textDim);

    playButton.onClick = [this] { onPlayPause(); };
    skipButton.onClick = [this] { onSkip(); };
    mixNowButton.onClick = [this] { onMixNow(); };
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&titleLabel, &playButton, &skipButton, &mixNowButton, &settingsButton,
                                                 &accountButton, &effectsButton, &statusLabel, &syncNoticeLabel})
        addAndMakeVisible(c);

    if (deviceManager.getCurrentAudioDevice() != nullptr)
        updateStatusLine();
    else if (heldNotice.isEmpty())
        showMessage(zh("无音频输出设备（静默模式：界面与混音照常验证，有设备后自动恢复）"));
    startTimer(500);
    // Playing the library starts as soon as the window is up, not a tick later.
    if (smoke.enabled() && smoke.library)
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<MainComponent>(this)] {
            if (safe != nullptr) safe->startLibrarySmoke();
        });
}

MainComponent::~MainComponent() {
    stopTimer();
    deviceManager.removeAudioCallback(&sourcePlayer);
    deviceManager.removeChangeListener(this);
    sourcePlayer.setSource(nullptr);
    silentClock->stop();
    engine->pausePlayback();
    engine->saveLibrary(EngineAdapter::defaultLibraryFile());
}

void MainComponent::updateAudioChain() {
    // Detached first: the device's callback is then outside the old source,
    // and the new one is prepared while nothing plays through it.
    sourcePlayer.setSource(nullptr);
    juce::AudioIODevice* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr) {
        silentClock->start(EngineAdapter::engineRate, kSilentBlockFrames);
        return;
    }
    silentClock->stop();
    if (std::abs(device->getCurrentSampleRate() - EngineAdapter::engineRate) > 1.0) {
        resampler->setResamplingRatio(EngineAdapter::engineRate / device->getCurrentSampleRate());
        sourcePlayer.setSource(resampler.get());
    } else {
        sourcePlayer.setSource(engine.get());
    }
}

void MainComponent::changeListenerCallback(juce::ChangeBroadcaster*) {
    const bool deviceLost = deviceManager.getCurrentAudioDevice() == nullptr && !silentClock->isRunning();
    updateAudioChain();
    if (deviceLost && engine->isPlaying()) {
        engine->pausePlayback();
        playButton.setButtonText(zh("播放"));
        showMessage(zh("音频中断，已自动暂停（点播放恢复，不自动抢播）"));
    }
}

void MainComponent::resized() {
    auto area = getLocalBounds();
    auto top = area.removeFromTop(46);
    titleLabel.setBounds(top.removeFromLeft(170).reduced(8, 6));
    const std::pair<juce::Component*, int> buttons[] = {{&playButton, 90},    {&skipButton, 80},
                                                        {&mixNowButton, 100}, {&settingsButton, 90},
                                                        {&accountButton, 80}, {&effectsButton, 80}};
    for (const auto& [button, width] : buttons)
        button->setBounds(top.removeFromLeft(juce::jmin(width, top.getWidth())).reduced(4));

    auto status = area.removeFromBottom(44);
    statusLabel.setBounds(status.removeFromTop(22).reduced(8, 2));
    syncNoticeLabel.setBounds(status.reduced(8, 2));
}

void MainComponent::loadSettingsFromProps() { engine->setMixSettings(readMixSettings(*userSettings)); }

void MainComponent::saveSettingsToProps() { writeMixSettings(*userSettings, engine->mixSettings); }

void MainComponent::onSettingsChanged(const MixSettings& settings) {
    engine->setMixSettings(settings);
    saveSettingsToProps();
}

void MainComponent::onPlayPause() {
    if (engine->isPlaying()) {
        engine->pausePlayback();
        playButton.setButtonText(zh("播放"));
    } else {
        if (rebuildPending) {
            engine->rebuildPlayer();
            rebuildPending = false;
        }
        bool empty;
        {
            const auto lock = engine->lockCatalogue();
            empty = engine->tracks.empty();
        }
        if (!engine->hasPlayer() || empty) {
            showMessage(zh("队列是空的：先点“添加歌曲”或“导入种子”"));
            return;
        }
        engine->startPlayback();
        if (!engine->isPlaying()) {
            showMessage(zh("没有可播放的歌曲：队列里的歌曲文件都找不到或无法读取"));
            return;
        }
        playButton.setButtonText(zh("暂停"));
    }
    heldNotice.clear();
    updateStatusLine();
}

void MainComponent::onAddFiles() {
    fileChooser = std::make_unique<juce::FileChooser>(zh("选择音频文件"),
                                                      juce::File::getSpecialLocation(juce::File::userMusicDirectory),
                                                      "*.mp3;*.aac;*.flac;*.wav;*.ogg;*.m4a");
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                                 juce::FileBrowserComponent::canSelectMultipleItems,
                             [this](const juce::FileChooser& chooser) { addFilesChosen(chooser.getResults()); });
}

void MainComponent::addFilesChosen(const juce::Array<juce::File>& files) {
    int imported = 0;
    for (const juce::File& file : files) {
        juce::String error;
        if (engine->importFile(file, error))
            ++imported;
        else
            showMessage(zh("导入失败：") + error);
    }
    if (imported == 0) return;
    engine->saveLibrary(EngineAdapter::defaultLibraryFile());
    if (engine->isPlaying())
        rebuildPending = true;
    else
        engine->rebuildPlayer();
}

void MainComponent::onImportSeed() {
    const int count = importSeedFromFolders(*engine, seedFolders());
    if (count <= 0) {
        showMessage(zh("种子导入失败：在音乐文件夹里没找到两首测试歌"));
        return;
    }
    engine->saveLibrary(EngineAdapter::defaultLibraryFile());
    engine->rebuildPlayer();
    showMessage(zh("种子已导入：") + juce::String(count) + zh(" 首（126.00/6A、125.00/6A）"));
}

void MainComponent::showMessage(const juce::String& text) {
    heldNotice.clear();
    statusLabel.setText(text, juce::dontSendNotification);
}

void MainComponent::holdNotice(const juce::String& text) {
    showMessage(text);
    heldNotice = text;
}

void MainComponent::updateStatusLine() {
    const PlaybackState s = engine->getState();
    if (heldNotice.isEmpty())
        statusLabel.setText(
            engine->isWaitingForAudio() ? zh("正在读取曲库里的音频文件…") : statusLineText(s, engine->underruns.load()),
            juce::dontSendNotification);
    if (s.playerReady && s.finished && !engine->isPlaying()) playButton.setButtonText(zh("播放"));
}

void MainComponent::timerCallback() {
    updateStatusLine();
    if (smoke.enabled()) smokeTick();
}

void MainComponent::startLibrarySmoke() {
    smokeStarted = true;
    {
        const auto lock = engine->lockCatalogue();
        std::cout << "[smoke] library tracks=" << engine->tracks.size() << std::endl;
    }
    onPlayPause();
    if (!engine->isPlaying()) {
        std::cout << "[smoke] nothing to play: " << statusLabel.getText() << std::endl;
        quitWithExitCode(1);
        return;
    }
    std::cout << "[smoke] playback started, rbEngineVersion=" << EngineAdapter::rbEngineVersion() << std::endl;
}

void MainComponent::smokeTick() {
    if (!firstAudioReported && engine->firstAudioEpochMs > 0) {
        firstAudioReported = true;
        std::cout << "[smoke] first audio epochMs=" << engine->firstAudioEpochMs.load() << std::endl;
    }
    if (smoke.library && !smokeStarted) return;
    if (!smokeStarted) {
        smokeStarted = true;
        const int count = engine->importSeed(seedJson(), juce::File(smoke.folder));
        {
            const auto lock = engine->lockCatalogue();
            std::cout << "[smoke] importSeed=" << count << " tracks=" << engine->tracks.size() << std::endl;
            for (const TrackMeta& t : engine->tracks)
                std::cout << "[smoke] track: " << t.title << " bpm=" << t.bpm << " key=" << t.camelot
                          << " measured=" << t.measured << std::endl;
        }
        if (count <= 0) {
            std::cout << "[smoke] imported nothing from " << smoke.folder << ": the seed's audio files are not there"
                      << std::endl;
            quitWithExitCode(1);
            return;
        }
        engine->rebuildPlayer();
        engine->startPlayback();
        std::cout << "[smoke] playback started, rbEngineVersion=" << EngineAdapter::rbEngineVersion() << std::endl;
        return;
    }
    const int n = smokeTicks++;
    if (n % 2 == 0) return;
    const int t = (n + 1) / 2;
    const PlaybackState s = engine->getState();
    std::cout << smokeStatusLine(t, s, engine->underruns.load()) << std::endl;
    if (t >= smoke.seconds) {
        std::cout << "[smoke] done, quitting" << std::endl;
        quitWithExitCode(0);
    }
}

}  // namespace quorvel
