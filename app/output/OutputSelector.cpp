/*
 * Keeps an audio output open on the device manager and falls back when it fails or falls silent.
 * open() does the closing and opening, openDefault() tries it on the device types in turn, and
 * openAtStart(), choose(), checkDevice() and reopenWhenNone() decide which of the two runs and
 * what notice is held. checkDevice() and reopenWhenNone() depend on being called repeatedly, as
 * both measure time between calls. The block counter is what the audio thread shares with the
 * message thread. The stored choice changes in choose() alone, so a fallback never overwrites it.
 */
#include "output/OutputSelector.h"

#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// "「system」（JACK）" as the notices name a device.
juce::String quoted(const OutputChoice& c) { return zh("「") + c.device + zh("」（") + c.type + zh("）"); }

}  // namespace

OutputSelector::OutputSelector(juce::AudioDeviceManager& devices_, juce::PropertySet& settings_)
    : devices(devices_), settings(settings_), stored(readOutputChoice(settings_)) {
    // Done once the members are initialised, since the device's thread may call in from here on.
    // The registration outlasts changes of device, so open() need not repeat it.
    devices.addAudioCallback(this);
}

OutputSelector::~OutputSelector() { devices.removeAudioCallback(this); }

void OutputSelector::audioDeviceIOCallbackWithContext(const float* const*, int, float* const* out, int numOut,
                                                      int numSamples, const juce::AudioIODeviceCallbackContext&) {
    // The device manager adds every callback's output to the mix.
    for (int c = 0; c < numOut; ++c)
        if (out[c] != nullptr) juce::FloatVectorOperations::clear(out[c], numSamples);
    // Relaxed order is enough: the reader looks for a change in the count and takes no other data
    // from it.
    blocks.fetch_add(1, std::memory_order_relaxed);
}

// Compares the block count with the one seen at the previous call, so the time without audio is
// measured from the last call that saw it move. One call alone cannot find a stall.
bool OutputSelector::stalled(juce::AudioIODevice& device) {
    const juce::uint32 now = blocks.load(std::memory_order_relaxed);
    const double at = juce::Time::getMillisecondCounterHiRes();
    // Testing for a difference, not for a larger value, keeps this right when the count wraps
    // round to 0. A time of 0.0 is open()'s mark for a new device and restarts the clock.
    if (now != blocksSeen || blocksMovedAt == 0.0) {
        blocksSeen = now;
        blocksMovedAt = at;
        return false;
    }
    const double rate = device.getCurrentSampleRate() > 0.0 ? device.getCurrentSampleRate() : 44100.0;
    const double blockMs = 1000.0 * device.getCurrentBufferSizeSamples() / rate;
    // 4096 frames at 48000 Hz last about 85 ms, so eight blocks are 683 ms and the 3000 ms floor
    // applies. With 24000 frames a block lasts 500 ms and the limit becomes 4000 ms.
    return at - blocksMovedAt > juce::jmax(3000.0, 8.0 * blockMs);
}

// The type returned belongs to the device manager, so callers must not delete it. Null means no
// type has that name.
juce::AudioIODeviceType* OutputSelector::rescannedType(const juce::String& name) {
    for (juce::AudioIODeviceType* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == name) {
            type->scanForDevices();
            return type;
        }
    return nullptr;
}

// Empty text means success. The type and name are checked before anything is closed, so a failure
// there leaves the current device playing; a later failure leaves none open, and the caller has to
// bring something back.
juce::String OutputSelector::open(const OutputChoice& choice) {
    juce::AudioIODeviceType* type = rescannedType(choice.type);
    if (type == nullptr) return zh("这台机器没有“") + choice.type + zh("”这种音频输出");
    if (!type->getDeviceNames(false).contains(choice.device))
        return choice.type + zh(" 里没有输出设备“") + choice.device + zh("”");
    // Closed first, so a device of another type with the same name is
    // opened anew.
    devices.closeAudioDevice();
    juce::String error;
    if (devices.getCurrentAudioDeviceType() == choice.type) {
        juce::AudioDeviceManager::AudioDeviceSetup setup = devices.getAudioDeviceSetup();
        setup.outputDeviceName = choice.device;
        setup.inputDeviceName.clear();
        setup.sampleRate = choice.sampleRate;
        setup.bufferSize = choice.bufferSize;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
        error = devices.setAudioDeviceSetup(setup, true);
    } else {
        // The one way to another type without opening its default device
        // first (it also looks at the MIDI devices, which ALSA may complain
        // about on a machine without them).
        juce::XmlElement setup("DEVICESETUP");
        setup.setAttribute("deviceType", choice.type);
        setup.setAttribute("audioOutputDeviceName", choice.device);
        setup.setAttribute("audioInputDeviceName", juce::String());
        if (choice.sampleRate > 0.0) setup.setAttribute("audioDeviceRate", choice.sampleRate);
        if (choice.bufferSize > 0) setup.setAttribute("audioDeviceBufferSize", choice.bufferSize);
        // No inputs and up to two outputs. The false stops JUCE from quietly opening a default
        // device on failure, which would hide the error from the callers that choose the fallback.
        error = devices.initialise(0, 2, &setup, false);
    }
    blocksMovedAt = 0.0;  // a new device's count starts now
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    // No error text is not taken as proof of an open device, so the device itself is asked as
    // well.
    if (error.isEmpty() && (device == nullptr || !device->isOpen()))
        error = zh("设备“") + choice.device + zh("”没有打开");
    if (error.isNotEmpty()) devices.closeAudioDevice();
    return error;
}

// A type whose default device does not open is passed over and the next one is tried. Rate and
// buffer stay 0 in the choice handed to open().
bool OutputSelector::openDefault() {
    for (juce::AudioIODeviceType* type : devices.getAvailableDeviceTypes()) {
        type->scanForDevices();
        const juce::StringArray names = type->getDeviceNames(false);
        if (names.isEmpty()) continue;
        // Keeps the index within the list: with three names, -1 becomes 0 and 5 becomes 2.
        const int index = juce::jlimit(0, names.size() - 1, type->getDefaultDeviceIndex(false));
        if (open({type->getTypeName(), names[index]}).isEmpty()) return true;
    }
    // When no type lists an output, open() was never called and an earlier device could still be
    // there; closing it makes false mean that nothing is open.
    devices.closeAudioDevice();
    return false;
}

void OutputSelector::openAtStart() {
    if (stored.isDefault()) {
        openDefault();
        return;
    }
    const juce::String error = open(stored);
    if (error.isEmpty()) return;
    juce::Logger::writeToLog("audio output " + describeChoice(stored) + ": " + error);
    const juce::String chosenText = zh("设置里选的音频输出") + quoted(stored) + zh("打不开（") + error + zh("）");
    if (openDefault())
        setNotice(chosenText + zh("，已改用默认输出「") + nameOfOpen() +
                  zh("」；选择保留，设备回来后下次启动或重新选择即用"));
    else
        setNotice(chosenText + zh("，也没有别的输出设备：静默运行；选择保留"));
}

bool OutputSelector::choose(const OutputChoice& choice, juce::String& error) {
    // Taken before open() closes the device, with its actual rate and buffer, so that a failed
    // pick can be undone.
    const OutputChoice before = opened();
    if (choice.isDefault()) {
        if (!openDefault()) {
            error = zh("没有可用的音频输出设备");
            if (!before.isDefault()) open(before);
            return false;
        }
    } else if (const juce::String failure = open(choice); failure.isNotEmpty()) {
        error = zh("无法打开音频输出") + quoted(choice) + zh("：") + failure;
        // Back to what played; the default when that is gone as well.
        if (before.isDefault() || open(before).isNotEmpty()) openDefault();
        return false;
    }
    // Stores the choice as asked for, not what opened() reports: a rate of 0 stays 0 and does not
    // become fixed at the device's present rate.
    stored = choice;
    writeOutputChoice(settings, stored);
    setNotice({});
    return true;
}

bool OutputSelector::deviceGone() {
    // Having no device does not count as gone; that case is left to reopenWhenNone(). stalled()
    // comes last in the test, so its clock is consulted just for a device that otherwise looks
    // alive.
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    return device != nullptr && (!device->isOpen() || !device->isPlaying() ||
                                 device->getActiveOutputChannels().isZero() || stalled(*device));
}

bool OutputSelector::checkDevice() {
    if (!deviceGone()) return false;
    // Read before the close, after which opened() would return the default and the notice would
    // have no name to show.
    const OutputChoice lost = opened();
    juce::Logger::writeToLog("audio output " + describeChoice(lost) + " went away");
    devices.closeAudioDevice();
    const juce::String lostText = zh("音频输出") + quoted(lost) + zh("已断开");
    if (openDefault())
        setNotice(lostText + zh("，已改用默认输出「") + nameOfOpen() + zh("」") +
                  (stored.isDefault() ? juce::String() : zh("；设置里的选择保留")));
    else
        setNotice(lostText + zh("，也没有别的输出设备：静默运行") +
                  (stored.isDefault() ? juce::String() : zh("；设置里的选择保留")));
    // Also true when no default opened, since the lost device has been closed either way.
    return true;
}

bool OutputSelector::reopenWhenNone() {
    if (devices.getCurrentAudioDevice() != nullptr) {
        lookWaitSeconds = 0.0;  // the next time none is open, look at once
        return false;
    }
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (lookWaitSeconds > 0.0 && now - lookedForDeviceAt < 1000.0 * lookWaitSeconds) return false;
    lookedForDeviceAt = now;
    // Set before the attempt, so a failed look already has its wait. With lookAgainSeconds at 5,
    // the waits run 5, 10, 20, 40 and then stay at 40 seconds.
    lookWaitSeconds =
        lookWaitSeconds == 0.0 ? lookAgainSeconds : juce::jmin(2.0 * lookWaitSeconds, 8.0 * lookAgainSeconds);
    if (!stored.isDefault() && open(stored).isEmpty()) {
        setNotice({});
    } else if (openDefault()) {
        setNotice(stored.isDefault() ? juce::String()
                                     : zh("设置里选的音频输出") + quoted(stored) + zh("不在，已改用默认输出「") +
                                           nameOfOpen() + zh("」；选择保留"));
    } else {
        // The held notice is left as it was, so repeated failed looks do not disturb the text on
        // show.
        return false;
    }
    juce::Logger::writeToLog("audio output " + describeChoice(opened()) + " opened after none was");
    return true;
}

OutputChoice OutputSelector::opened() const {
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    if (device == nullptr) return {};
    return {device->getTypeName(), device->getName(), device->getCurrentSampleRate(),
            device->getCurrentBufferSizeSamples()};
}

juce::String OutputSelector::nameOfOpen() const {
    const OutputChoice now = opened();
    return now.device + zh("（") + now.type + zh("）");
}

// Equal text returns early, so listeners hear of real changes only. The new text is held before
// the call, so a listener that reads notice() gets it.
void OutputSelector::setNotice(const juce::String& text) {
    if (text == heldNotice) return;
    heldNotice = text;
    if (onNoticeChanged) onNoticeChanged();
}

int OutputSelector::outputLatencyFrames() const {
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    if (device == nullptr || !device->isOpen()) return 0;
    // Negative figures from a driver count as 0. A latency of 480 frames and a buffer of 480 give
    // 960, which is 20 ms at 48000 Hz.
    return juce::jmax(0, device->getOutputLatencyInSamples()) + juce::jmax(0, device->getCurrentBufferSizeSamples());
}

int OutputSelector::outputLatencyFramesAt(double rate) const {
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    if (device == nullptr || device->getCurrentSampleRate() <= 0.0) return 0;
    // Scales by the ratio of the rates: 960 frames at 48000 Hz become 882 at 44100.
    return juce::roundToInt(outputLatencyFrames() * rate / device->getCurrentSampleRate());
}

double OutputSelector::outputLatencyMs() const {
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    if (device == nullptr || device->getCurrentSampleRate() <= 0.0) return 0.0;
    return 1000.0 * outputLatencyFrames() / device->getCurrentSampleRate();
}

juce::String OutputSelector::latencyText() const {
    if (devices.getCurrentAudioDevice() == nullptr) return {};
    return zh("输出延迟 ") + juce::String(juce::roundToInt(outputLatencyMs())) + " ms";
}

juce::StringArray OutputSelector::typeNames() {
    juce::StringArray names;
    for (juce::AudioIODeviceType* type : devices.getAvailableDeviceTypes()) names.add(type->getTypeName());
    return names;
}

juce::StringArray OutputSelector::deviceNames(const juce::String& typeName) {
    juce::AudioIODeviceType* type = rescannedType(typeName);
    return type == nullptr ? juce::StringArray() : type->getDeviceNames(false);
}

void OutputSelector::formatsOf(const juce::String& typeName, const juce::String& deviceName, juce::Array<double>& rates,
                               juce::Array<int>& bufferSizes) {
    // Cleared first, so the early returns below leave both lists empty, not holding an earlier
    // device's values.
    rates.clear();
    bufferSizes.clear();
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    std::unique_ptr<juce::AudioIODevice> probe;
    // A sound card that is open refuses a second opening: it answers itself.
    if (device == nullptr || device->getTypeName() != typeName || device->getName() != deviceName) {
        juce::AudioIODeviceType* type = rescannedType(typeName);
        if (type == nullptr || !type->getDeviceNames(false).contains(deviceName)) return;
        // The probe is created to be asked for its lists and is not opened here; it is destroyed
        // when this method returns, after the lists are copied.
        probe.reset(type->createDevice(deviceName, {}));
        device = probe.get();
    }
    if (device == nullptr) return;
    rates = device->getAvailableSampleRates();
    bufferSizes = device->getAvailableBufferSizes();
}

}  // namespace quorvel
