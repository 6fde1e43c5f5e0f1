// The kill test's child: records a known signal at a device's pace through
// the set recorder, as the audio thread hands it blocks, and says how much
// it has handed over, until it is killed.
// usage: recorder_kill_child <folder>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>
#include <vector>

#include "app/recording/known_signal.h"
#include "recording/SetRecorder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: recorder_kill_child <folder>" << std::endl;
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    quorvel::SetRecorder recorder({}, {});
    juce::String error;
    if (!recorder.start(juce::File(juce::String::fromUTF8(argv[1])), error)) {
        std::cerr << error << std::endl;
        return 1;
    }
    std::cout << "file " << recorder.audioFile().getFullPathName() << std::endl;
    constexpr int kBlock = 512;
    std::vector<float> left(kBlock), right(kBlock);
    const auto begun = std::chrono::steady_clock::now();
    for (size_t fed = 0;; fed += kBlock) {
        for (int i = 0; i < kBlock; ++i) quorvel::test::knownSignal(fed + static_cast<size_t>(i), left[i], right[i]);
        recorder.blockPlayed(
            {left.data(), right.data(), kBlock, quorvel::test::kKnownRate, fed, static_cast<size_t>(kBlock), 0});
        if ((fed / kBlock) % 16 == 0) std::cout << "fed " << fed + kBlock << std::endl;
        // A device's pace: the writer's once-a-second flush is a second of audio.
        std::this_thread::sleep_until(
            begun + std::chrono::microseconds(
                        static_cast<long long>(1e6 * static_cast<double>(fed + kBlock) / quorvel::test::kKnownRate)));
    }
}
