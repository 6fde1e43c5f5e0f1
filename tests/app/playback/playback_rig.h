#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "catalogue/Catalogue.h"
#include "controller/ActiveMixSettings.h"
#include "controller/LibraryPlayback.h"
#include "media/DecodeFile.h"
#include "playback/MixOutputSource.h"
#include "playback/MixPlayback.h"

namespace quorvel::test {

// A library and the mix playing it, wired as the application wires them,
// with no window and no device: a test drains `output` itself or hands it
// to a device of its own. `formats` must outlive the rig.
struct PlaybackRig {
    explicit PlaybackRig(juce::AudioFormatManager& formats)
        : catalogue(formats), playback(decoderAtEngineRate(formats)) {}

    Catalogue catalogue;
    MixPlayback playback;
    MixOutputSource output{playback};
    ActiveMixSettings mix{playback};
    LibraryPlayback library{catalogue, playback};
};

}  // namespace quorvel::test
