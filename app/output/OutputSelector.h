#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>

#include "output/OutputChoice.h"

namespace quorvel {

// Which audio output the device manager opens: the user's choice, stored in
// the settings file by names, or the default. A choice that cannot open, at
// start or later, gives way to the default, and a held notice says so; the
// stored choice stays, so that the device is used again at a later start
// where it is back, or when the user picks it again. While nothing at all
// is open, the selector looks again every few seconds (the stored choice
// first, then the default), so a card plugged in later plays without a
// restart; a device that is open is never swapped behind the user's back.
//
// The default is what JUCE opens on a first start: the first device type
// (in JUCE's order, ALSA before JACK) that lists an output device, and that
// type's default device.
//
// A device counts as gone when it is closed or stopped (a JACK server that
// went), when none of its outputs is connected any more (its JACK client
// left), or when it has not asked for audio for 3 s or 8 of its blocks,
// whichever is longer (an ALSA card unplugged ends JUCE's device thread
// without a word).
//
// Threads: the message thread only, but for the device's callbacks, which
// only count themselves. The device lists are scanned anew whenever they are
// asked for and before anything is opened, so a device plugged in (or a JACK
// client started) since the last look is there.
class OutputSelector : private juce::AudioIODeviceCallback {
public:
    // Both must outlive the selector. Opens nothing yet.
    OutputSelector(juce::AudioDeviceManager& devices, juce::PropertySet& settings);
    ~OutputSelector() override;

    // At start: the stored choice, else (or when it is not there or does not
    // open) the default. No device at all leaves none open.
    void openAtStart();
    // The user's pick, applied now and stored once it is open. False with
    // `error` when it could not open: what was open before is open again
    // (or the default when that fails too) and the stored choice is as it was.
    bool choose(const OutputChoice& choice, juce::String& error);
    // After the device manager reported a change, and on the services' poll:
    // a device that stopped (a JACK server gone) or plays into nothing any
    // more (its JACK ports left) is closed and the default opened in its
    // place, with a held notice. True when it replaced the device.
    bool checkDevice();
    // Whether the open device is one checkDevice would replace; asked on a
    // poll, it also times a device that stopped asking for audio.
    bool deviceGone();
    // On the services' poll while no device is open: a look for the stored
    // choice, else the default, at once and then after `lookAgainSeconds`,
    // the wait doubling after each look that found nothing up to eight
    // times that. True when one opened; the held notice then names the
    // default when it stands in for the choice, and is cleared when the
    // choice itself opened.
    bool reopenWhenNone();
    // Each look rescans every device type, and a JACK one that finds no
    // server prints libjack's complaints on standard error: hence not on
    // every poll, and ever more seldom while nothing turns up.
    static constexpr double lookAgainDefault = 5.0;
    double lookAgainSeconds = lookAgainDefault;

    // ---- what is chosen and what plays
    const OutputChoice& chosen() const { return stored; }
    // The open device by names, its rate and buffer; the default (empty)
    // when none is open.
    OutputChoice opened() const;
    // Why what plays is not what was chosen (the choice is not there, the
    // device went, nothing opens); empty while it is. Held: it stays until
    // the situation changes (a successful pick).
    const juce::String& notice() const { return heldNotice; }
    // The notice changed (to empty too).
    std::function<void()> onNoticeChanged;

    // ---- latency: the device's own output latency and its buffer, the
    // audio handed to the device that the listener has not heard yet
    int outputLatencyFrames() const;  // at the device's rate; 0 without a device
    double outputLatencyMs() const;
    // The same in frames of `rate`, the engine's for the heard-frame count.
    int outputLatencyFramesAt(double rate) const;
    // "输出延迟 279 ms" for the status line; empty without a device.
    juce::String latencyText() const;

    // ---- the lists a view offers, freshly scanned
    juce::StringArray typeNames();
    juce::StringArray deviceNames(const juce::String& type);
    // The rates and buffer sizes the device offers; the open device answers
    // for itself, another is asked through a device of its own made and
    // closed at once. Empty when the device cannot be asked.
    void formatsOf(const juce::String& type, const juce::String& device, juce::Array<double>& rates,
                   juce::Array<int>& bufferSizes);

private:
    juce::AudioIODeviceType* rescannedType(const juce::String& name);
    // Closes what is open and opens `choice`; the reason when it fails.
    juce::String open(const OutputChoice& choice);
    // The first type with an output device, its default device. False, with
    // nothing open, when none opens.
    bool openDefault();
    void setNotice(const juce::String& text);
    juce::String nameOfOpen() const;
    // Audio thread: counts the device's blocks, adds silence to the mix.
    void audioDeviceIOCallbackWithContext(const float* const* in, int numIn, float* const* out, int numOut,
                                          int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    bool stalled(juce::AudioIODevice& device);

    juce::AudioDeviceManager& devices;
    juce::PropertySet& settings;
    OutputChoice stored;
    juce::String heldNotice;
    std::atomic<juce::uint32> blocks{0};
    juce::uint32 blocksSeen = 0;  // at the last look
    double blocksMovedAt = 0.0;   // ms, when the count was last seen to move
    double lookedForDeviceAt = 0.0;  // ms, the last look while none was open
    double lookWaitSeconds = 0.0;    // until the next; 0 until the first look

    JUCE_DECLARE_NON_COPYABLE(OutputSelector)
};

}  // namespace quorvel
