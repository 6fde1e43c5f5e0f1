// The master effects chain's cost: CPU time per second of audio at 512-frame
// blocks with no plugin, one and four real plugins, and the time of a full
// scan of the default plugin folders. Runs in a scratch home, so the crash
// markers and settings of the user's own home are never touched.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "kelvo/engine_rate.h"
#include "plugins/PluginHost.h"

namespace {

using quorvel::PluginHost;

// ZamCompX2 and ZaMaximX2 (VST3), x42's equaliser and compressor (LV2).
const char* const kChain[] = {"/usr/lib/vst3/ZamCompX2.vst3", "http://gareus.org/oss/lv2/fil4#stereo",
                              "/usr/lib/vst3/ZaMaximX2.vst3", "http://gareus.org/oss/lv2/darc#stereo"};

constexpr int kBlock = 512;
constexpr int kBlocksPerSecond = static_cast<int>(kelvo::kEngineRate) / kBlock;

void chain(benchmark::State& state) {
    PluginHost host(nullptr);
    juce::String error;
    host.scanDefaultLocations(error);
    for (int i = 0; i < state.range(0); ++i) {
        juce::PluginDescription desc;
        if (!host.findKnown(kChain[i], desc) || !host.addToChain(desc, error)) {
            state.SkipWithError(("cannot mount " + juce::String(kChain[i]) + ": " + error).toRawUTF8());
            return;
        }
    }
    host.prepareToPlay(kelvo::kEngineRate, kBlock);
    juce::AudioBuffer<float> block(2, kBlock);
    double phase = 0.0;
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            for (int i = 0; i < kBlock; ++i, phase += 0.0627)
                block.setSample(0, i, 0.3f * static_cast<float>(std::sin(phase)));
            block.copyFrom(1, 0, block, 0, 0, kBlock);
            host.processBlock(block);
        }
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
    state.counters["plugins_live"] = host.numActivePlugins();
    host.releaseResources();
    host.clearCrashMarkers();
}
BENCHMARK(chain)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void scanDefaultFolders(benchmark::State& state) {
    for (auto _ : state) {
        PluginHost host(nullptr);
        juce::String error;
        const int found = host.scanDefaultLocations(error);
        state.counters["types_found"] = found;
        state.counters["effects_offered"] = host.getKnownPlugins().size();
    }
}
BENCHMARK(scanDefaultFolders)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const juce::File home = juce::File::createTempFile("plugin_chain_home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    home.deleteRecursively();
    return 0;
}
