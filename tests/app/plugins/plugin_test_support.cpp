/*
 * Gives the plugin tests a private home folder, real plugins to load, ways to run and measure a
 * chain, and a child process that may crash. The fixture redirects HOME for the whole process, so
 * hosts created in a test, and children started from it, share one scratch folder for settings and
 * markers. Signals go from sineBlock through processInBlocks to gainDb, which compares the output
 * with the same input.
 */
#include "app/plugins/plugin_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "shell/SettingsFile.h"

namespace quorvel::test {

juce::File testGainPlugin() { return juce::File(QUORVEL_TEST_GAIN_VST3); }
juce::File testToneBundle() { return juce::File(QUORVEL_TEST_TONE_LV2); }
juce::File zamPlugin(const juce::String& name) { return juce::File("/usr/lib/vst3").getChildFile(name + ".vst3"); }

PluginHome::PluginHome() {
    // HOME is changed before the settings options are built and before settings() first opens the
    // file, so that neither points to the real home folder.
    setenv("HOME", scratch.file("home").getFullPathName().toRawUTF8(), 1);
    scratch.file("home").createDirectory();
    properties.setStorageParameters(settingsFileOptions());
}

juce::PluginDescription PluginHome::scanned(PluginHost& host, const juce::File& file) {
    // The checks here do not stop the test: after a failure the caller receives an empty
    // description.
    juce::String error;
    EXPECT_TRUE(host.scanFile(file, error)) << error;
    juce::PluginDescription found;
    EXPECT_TRUE(host.findKnown(file.getFullPathName(), found)) << file.getFullPathName();
    return found;
}

juce::AudioBuffer<float> sineBlock(double frequency, int frames) {
    juce::AudioBuffer<float> buffer(2, frames);
    for (int i = 0; i < frames; ++i) {
        const float v =
            0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / 44100.0));
        buffer.setSample(0, i, v);
        buffer.setSample(1, i, v);
    }
    return buffer;
}

juce::AudioBuffer<float> processInBlocks(PluginHost& host, const juce::AudioBuffer<float>& input) {
    juce::AudioBuffer<float> output(input);
    for (int start = 0; start < output.getNumSamples(); start += 512) {
        // The last block may be shorter: 44100 frames make 86 full blocks and one of 68.
        const int n = juce::jmin(512, output.getNumSamples() - start);
        float* channels[2] = {output.getWritePointer(0, start), output.getWritePointer(1, start)};
        juce::AudioBuffer<float> view(channels, 2, n);
        host.processBlock(view);
    }
    return output;
}

double rmsOf(const juce::AudioBuffer<float>& buffer, int channel, int from) {
    return buffer.getRMSLevel(channel, from, buffer.getNumSamples() - from);
}

double gainDb(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int from) {
    // Only the left channel is compared. Half the level gives about -6 dB, and a silent output
    // gives -200 instead of minus infinity. The input must not be silent after `from`.
    return juce::Decibels::gainToDecibels(rmsOf(out, 0, from) / rmsOf(in, 0, from), -200.0);
}

float largestStep(const juce::AudioBuffer<float>& buffer, int channel) {
    float largest = 0.0f;
    const float* s = buffer.getReadPointer(channel);
    for (int i = 1; i < buffer.getNumSamples(); ++i) largest = std::max(largest, std::abs(s[i] - s[i - 1]));
    return largest;
}

bool setParameter(juce::AudioProcessor& plugin, const juce::String& name, float normalised) {
    for (auto* parameter : plugin.getParameters()) {
        if (parameter->getName(64) == name) {
            parameter->setValueNotifyingHost(normalised);
            return true;
        }
    }
    return false;
}

ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    // Everything the child needs is built before the fork: a forked copy of
    // a threaded process may only call async-signal-safe functions.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    // The extra entries go first because getenv usually returns the first match, which lets them
    // override inherited ones.
    for (const std::string& entry : extraEnv) env.push_back(const_cast<char*>(entry.c_str()));
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(nullptr);

    ChildRun run;
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        // execve does not search PATH, so the first argument has to be a path. It returns only on
        // failure, and _exit then ends the copy without running the parent's exit handlers or
        // flushing its buffered output twice.
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return run;
    run.killedBySignal = WIFSIGNALED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace quorvel::test
