/*
 * Binds decodeForEngine to one format manager and the engine's rate, dropping the duration it also
 * reports.
 */
#include "media/DecodeFile.h"

#include "kelvo/engine_rate.h"
#include "media/DecodeForEngine.h"

namespace quorvel {

DecodeFile decoderAtEngineRate(juce::AudioFormatManager& formats) {
    return [&formats](const juce::File& file, std::vector<float>& stereo, juce::String& error) {
        double seconds = 0.0;
        return decodeForEngine(formats, file, kelvo::kEngineRate, stereo, seconds, error);
    };
}

}  // namespace quorvel
