/*
 * Supplies the embedded seed records and offers them to candidate folders in order until one
 * yields tracks.
 */
#include "catalogue/Seed.h"

#include "BinaryData.h"
#include "playback/EngineAdapter.h"

namespace quorvel {

juce::String seedJson() {
    return juce::String::fromUTF8(BinaryData::seed_features_json, BinaryData::seed_features_jsonSize);
}

juce::Array<juce::File> seedFolders() {
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return {juce::File::getSpecialLocation(juce::File::userMusicDirectory),
            home.getChildFile("workspace").getChildFile("user").getChildFile("files")};
}

int importSeedFromFolders(EngineAdapter& engine, const juce::Array<juce::File>& candidates) {
    // A count of zero or less moves on to the next folder: with counts 0, 2 and 1 the result is 2
    // and the third folder is not tried.
    for (const juce::File& folder : candidates)
        if (const int count = engine.importSeed(seedJson(), folder); count > 0) return count;
    return 0;
}

}  // namespace quorvel
