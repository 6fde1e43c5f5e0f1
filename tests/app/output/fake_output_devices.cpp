/*
 * A pretend audio back end for JUCE, steered by the test through a shared FakeMachine. The device
 * type copies the machine's card names at each scan and makes devices only for names in that copy.
 * A started device calls its callback block by block from a thread of its own, and asks the
 * machine on open whether the card refuses and before each block whether it was killed. The
 * machine's mutex covers its collections, since the test and the device threads use them at once.
 */
#include "app/output/fake_output_devices.h"

namespace quorvel::test {

void FakeMachine::plug(const juce::String& name) {
    const std::lock_guard<std::mutex> hold(lock);
    cards.addIfNotAlreadyThere(name);
    // Plugging a card in again ends its killed state, but a thread that has already left its loop
    // stays ended until the device is started again.
    dead.erase(name);
}

void FakeMachine::unplug(const juce::String& name) {
    const std::lock_guard<std::mutex> hold(lock);
    // Only the list changes: a device already open plays on, and a refusing or killed mark under
    // the name stays.
    cards.removeString(name);
}

juce::StringArray FakeMachine::plugged() const {
    const std::lock_guard<std::mutex> hold(lock);
    return cards;
}

void FakeMachine::refuse(const juce::String& name, bool refuses_) {
    const std::lock_guard<std::mutex> hold(lock);
    if (refuses_)
        refusing.insert(name);
    else
        refusing.erase(name);
}

bool FakeMachine::refuses(const juce::String& name) const {
    const std::lock_guard<std::mutex> hold(lock);
    return refusing.count(name) > 0;
}

void FakeMachine::killSilently(const juce::String& name) {
    const std::lock_guard<std::mutex> hold(lock);
    dead.insert(name);
}

bool FakeMachine::killed(const juce::String& name) const {
    const std::lock_guard<std::mutex> hold(lock);
    return dead.count(name) > 0;
}

namespace {

class FakeDevice : public juce::AudioIODevice, private juce::Thread {
public:
    FakeDevice(const juce::String& name, std::shared_ptr<FakeMachine> machine_)
        : AudioIODevice(name, "Fake"), Thread("fake card"), machine(std::move(machine_)) {}
    // Ends the thread while the fields run() reads still exist; the base class destructors come
    // after those are gone.
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {"left", "right"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256, 1024}; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double sampleRate, int bufferSize) override {
        // Closing first means that a refused open leaves the device closed, and that run() is not
        // reading rate and block while they change.
        close();
        if (machine->refuses(getName())) return lastError = "the card refused";
        lastError.clear();
        rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        block = bufferSize > 0 ? bufferSize : 256;
        opened = true;
        return {};
    }
    void close() override {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* newCallback) override {
        if (!opened || newCallback == nullptr) return;
        // The order matters: an earlier callback gets its audioDeviceStopped, the new one
        // prepares, and only then can the thread call it.
        stop();
        newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
        startThread();
    }
    void stop() override {
        // The thread ends first, so no block is under way when the callback is told; the exchange
        // then tells it once, however often stop() is called.
        stopThread(2000);
        if (auto* old = callback.exchange(nullptr)) old->audioDeviceStopped();
    }
    // Stays true after a silent kill: the thread has ended, but the callback is kept until stop().
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return opened ? block : 0; }
    double getCurrentSampleRate() override { return opened ? rate : 0.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override {
        // 3 sets bits 0 and 1, the left and right channels.
        return opened ? juce::BigInteger(3) : juce::BigInteger();
    }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return FakeMachine::outputLatency; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run() override {
        juce::AudioBuffer<float> buffer(2, block);
        // 256 frames at 44100 Hz last 5.8 ms, so 6; 1024 at 48000 Hz give 21.
        const int blockMs = juce::jmax(1, juce::roundToInt(1000.0 * block / rate));
        while (!threadShouldExit() && !machine->killed(getName())) {
            if (auto* c = callback.load())
                c->audioDeviceIOCallbackWithContext(nullptr, 0, buffer.getArrayOfWritePointers(), 2, block, {});
            wait(blockMs);
        }
    }

    std::shared_ptr<FakeMachine> machine;
    std::atomic<juce::AudioIODeviceCallback*> callback{nullptr};
    juce::String lastError;
    double rate = 44100.0;
    int block = 256;
    bool opened = false;
};

class FakeType : public juce::AudioIODeviceType {
public:
    explicit FakeType(std::shared_ptr<FakeMachine> machine_)
        : AudioIODeviceType("Fake"), machine(std::move(machine_)) {}

    void scanForDevices() override { names = machine->plugged(); }
    juce::StringArray getDeviceNames(bool wantInputNames) const override {
        return wantInputNames ? juce::StringArray() : names;
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override {
        return device == nullptr || asInput ? -1 : names.indexOf(device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override {
        return names.contains(outputName) ? new FakeDevice(outputName, machine) : nullptr;
    }

private:
    std::shared_ptr<FakeMachine> machine;
    juce::StringArray names;
};

}  // namespace

std::unique_ptr<juce::AudioIODeviceType> fakeOutputType(std::shared_ptr<FakeMachine> machine) {
    return std::make_unique<FakeType>(std::move(machine));
}

}  // namespace quorvel::test
