// The master chain with real plugins: the project's test effect and
// Debian's zam-plugins (VST3) and x42 (LV2).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/plugins/plugin_test_support.h"
#include "shell/SettingsFile.h"

namespace quorvel::test {
namespace {

constexpr int kFrames = 44100;

// Compares the bits, not the values, so even 0.0 against -0.0 counts as a difference. Both buffers
// need two channels, and `b` must be at least as long as `a`, whose length is used for both.
bool sameAudio(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
    for (int c = 0; c < 2; ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * a.getNumSamples()) != 0) return false;
    return true;
}

// Lists the slots in chain order, including those that are bypassed or missing.
juce::StringArray slotNames(const PluginHost& host) {
    juce::StringArray names;
    for (const ChainSlot& slot : host.chain) names.add(slot.desc.name);
    return names;
}

TEST_F(PluginHome, EmptyOrBypassedChainLeavesTheAudioBitExact) {
    PluginHost host(settings());
    const auto in = sineBlock(440.0, kFrames);
    EXPECT_TRUE(sameAudio(in, processInBlocks(host, in)));

    juce::String error;
    ASSERT_TRUE(host.addToChain(scanned(host, testGainPlugin()), error)) << error;
    // A bypassed plugin stays loaded but no longer counts as active, and with no active plugin the
    // host must hand the samples back untouched.
    host.setSlotBypassed(0, true);
    EXPECT_EQ(host.numActivePlugins(), 0);
    EXPECT_EQ(host.numLoadedPlugins(), 1);
    EXPECT_TRUE(sameAudio(in, processInBlocks(host, in)));
}

TEST_F(PluginHome, TheTestEffectAppliesTheGainItsParameterSays) {
    PluginHost host(settings());
    juce::String error;
    ASSERT_TRUE(host.addToChain(scanned(host, testGainPlugin()), error)) << error;
    const auto in = sineBlock(440.0, kFrames);
    // The effect's default is -6 dB. gainDb skips the first 4096 samples unless told otherwise, so
    // the start of the run does not weigh on the result.
    EXPECT_NEAR(gainDb(in, processInBlocks(host, in)), -6.0, 0.05);

    // The gain runs from -24 to +12 dB: a third of the way is -12 dB.
    ASSERT_TRUE(setParameter(*host.getSlotProcessor(0), "Gain", 1.0f / 3.0f));
    EXPECT_NEAR(gainDb(in, processInBlocks(host, in)), -12.0, 0.05);

    // A mono buffer is left alone even with a live plugin.
    juce::AudioBuffer<float> mono(1, 512);
    mono.copyFrom(0, 0, in, 0, 0, 512);
    host.processBlock(mono);
    EXPECT_EQ(0, std::memcmp(mono.getReadPointer(0), in.getReadPointer(0), sizeof(float) * 512));
}

TEST_F(PluginHome, DebianEffectsChangeTheSignalAsTheirParametersSay) {
    struct Case {
        const char* uid;
        const char* parameter;
        float value;
    };
    // A compressor's make-up gain with its threshold above the signal, and an
    // equaliser's master gain: the level moves by what the plugin's own text
    // for the value says.
    const Case cases[] = {
        {"/usr/lib/vst3/ZamCompX2.vst3", "Makeup", 0.2f},
        {"http://gareus.org/oss/lv2/fil4#stereo", "Gain", 2.0f / 3.0f},
    };
    PluginHost host(settings());
    juce::String error;
    host.scanDefaultLocations(error);
    const auto in = sineBlock(1000.0, kFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        juce::PluginDescription desc;
        ASSERT_TRUE(host.findKnown(c.uid, desc));
        ASSERT_TRUE(host.addToChain(desc, error)) << error;
        juce::AudioProcessor* plugin = host.getSlotProcessor(0);
        ASSERT_NE(plugin, nullptr);
        juce::AudioProcessorParameter* parameter = nullptr;
        // The first parameter of that name wins if a plugin has several.
        for (auto* p : plugin->getParameters())
            if (p->getName(64) == c.parameter && parameter == nullptr) parameter = p;
        ASSERT_NE(parameter, nullptr);
        // The plugin's text for the value gives the expected level; getFloatValue reads the
        // leading number and ignores a unit after it. Asking for more than 3 dB makes sure that an
        // unchanged signal, at 0 dB, cannot pass the 0.5 dB tolerance below.
        const float expectedDb = parameter->getText(c.value, 64).getFloatValue();
        ASSERT_GT(std::abs(expectedDb), 3.0f);
        parameter->setValueNotifyingHost(c.value);
        EXPECT_NEAR(gainDb(in, processInBlocks(host, in), 22050), expectedDb, 0.5);
        // Emptying the chain puts the next case's plugin in slot 0 again, and keeps this one out
        // of its measurement.
        ASSERT_TRUE(host.removeFromChain(0));
    }
}

TEST_F(PluginHome, TheChainComesBackAfterARestartWithItsParameters) {
    {
        PluginHost host(settings());
        juce::String error;
        ASSERT_TRUE(host.addToChain(scanned(host, zamPlugin("ZamCompX2")), error)) << error;
        ASSERT_TRUE(host.addToChain(scanned(host, testGainPlugin()), error)) << error;
        ASSERT_TRUE(setParameter(*host.getSlotProcessor(1), "Gain", 1.0f / 3.0f));
        // The two slots are given different states, one bypassed and one with a changed parameter,
        // so that a restore which mixes them up is noticed.
        host.setSlotBypassed(0, true);
        host.saveToProps();
        // This stands for an orderly end. Without it the markers of both plugins would remain, and
        // checkCrashMarkers below would blacklist them.
        host.clearCrashMarkers();
    }
    // A new process reads the settings file from disk.
    juce::ApplicationProperties restarted;
    // A second properties object is needed because the fixture's own still holds the values in
    // memory and would hide a save that never reached the disk.
    restarted.setStorageParameters(settingsFileOptions());
    PluginHost host(restarted.getUserSettings());
    host.checkCrashMarkers();
    host.loadFromProps();
    EXPECT_EQ(slotNames(host), juce::StringArray({"ZamCompX2", "Quorvel Test Gain"}));
    ASSERT_EQ(host.numLoadedPlugins(), 2);
    EXPECT_TRUE(host.chain[0].bypassed);
    EXPECT_FALSE(host.chain[1].bypassed);
    EXPECT_TRUE(host.blacklist.isEmpty());
    const auto in = sineBlock(440.0, kFrames);
    // -12 dB shows both restored states at once: the gain kept its setting of a third, and the
    // bypassed compressor adds nothing.
    EXPECT_NEAR(gainDb(in, processInBlocks(host, in)), -12.0, 0.05);
}

TEST_F(PluginHome, RestoringReadsWhatItCanAndKeepsWhatItCannotLoad) {
    PluginHost host(settings());
    juce::String error;
    const juce::PluginDescription gain = scanned(host, testGainPlugin());
    struct Case {
        const char* json;
        bool accepted;
        int slots;
    };
    // The text must be JSON with an array at its root, otherwise it is refused. An empty array is
    // a valid empty chain, and an entry with an empty uid is dropped without refusing the rest.
    const Case cases[] = {
        {R"({"uid": "x"})", false, 0},
        {"not json", false, 0},
        {"[]", true, 0},
        {R"([{"uid": "", "name": "dropped"}])", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(host.restoreChain(c.json), c.accepted);
        EXPECT_EQ(static_cast<int>(host.chain.size()), c.slots);
    }

    // The first entry names a plugin that does not exist and carries a state that must survive.
    // The second names the scanned effect under an outdated name, with a number where a boolean
    // belongs. Backslashes in its path are doubled to keep the JSON valid.
    const juce::String stored =
        R"([{"uid": "/nowhere/Gone.vst3", "name": "Gone", "bypassed": true, "state": "5.abcde"},)"
        R"({"uid": ")" +
        gain.fileOrIdentifier.replace("\\", "\\\\") + R"(", "name": "old name", "bypassed": 1, "state": ""}])";
    ASSERT_TRUE(host.restoreChain(stored));
    ASSERT_EQ(host.chain.size(), 2u);
    EXPECT_TRUE(host.chain[0].missing);
    EXPECT_FALSE(host.chain[0].blacklisted);
    EXPECT_EQ(host.chain[0].desc.name, "Gone");
    EXPECT_EQ(host.chain[1].desc.name, "Quorvel Test Gain") << "the known description wins";
    EXPECT_FALSE(host.chain[1].bypassed) << "only a JSON boolean bypasses";
    EXPECT_EQ(host.numActivePlugins(), 1);

    // The missing slot is written back as it was read.
    const juce::var saved = juce::JSON::parse(host.serialiseChain());
    EXPECT_EQ(saved[0]["uid"].toString(), "/nowhere/Gone.vst3");
    EXPECT_EQ(saved[0]["name"].toString(), "Gone");
    EXPECT_TRUE(saved[0]["bypassed"].isBool() && static_cast<bool>(saved[0]["bypassed"]));
    EXPECT_EQ(saved[0]["state"].toString(), "5.abcde");
}

TEST_F(PluginHome, SlotsMoveOnlyWithinTheChain) {
    PluginHost host(settings());
    juce::String error;
    for (const juce::File& f : {zamPlugin("ZamCompX2"), zamPlugin("ZamHeadX2"), testGainPlugin()})
        ASSERT_TRUE(host.addToChain(scanned(host, f), error)) << error;
    const juce::StringArray start = slotNames(host);
    struct Case {
        int from, to;
        bool moved;
    };
    // With three slots the valid indices are 0 to 2, so -1 and 3 are refused at either end. Moving
    // a slot onto itself reports false as well, since nothing changed.
    for (const Case& c : {Case{2, 2, false}, Case{-1, 0, false}, Case{0, 3, false}, Case{3, 0, false}}) {
        EXPECT_EQ(host.moveSlot(c.from, c.to), c.moved) << c.from << " -> " << c.to;
        EXPECT_EQ(slotNames(host), start);
    }
    ASSERT_TRUE(host.moveSlot(0, 1));
    EXPECT_EQ(slotNames(host), juce::StringArray(start[1], start[0], start[2]));
    // A move takes the slot out and inserts it, shifting those between. From B, A, C, moving 2 to
    // 0 gives C, B, A, where a swap would give C, A, B.
    ASSERT_TRUE(host.moveSlot(2, 0));
    EXPECT_EQ(slotNames(host), juce::StringArray(start[2], start[1], start[0]));
    EXPECT_EQ(host.numActivePlugins(), 3);

    // The order reaches the audio: the test gain first or last, same level.
    const auto in = sineBlock(440.0, kFrames);
    // The bound is loose because the two other effects also work on the signal; the test gain
    // alone brings -6 dB.
    EXPECT_LT(gainDb(in, processInBlocks(host, in)), -3.0);
}

TEST_F(PluginHome, AMountThatFailsLeavesTheChainAsItWas) {
    PluginHost host(settings());
    juce::String error;
    ASSERT_TRUE(host.addToChain(scanned(host, testGainPlugin()), error)) << error;

    // Everything but the path and the name comes from a real plugin, so the mount gets as far as
    // trying to load the file.
    juce::PluginDescription bogus = host.chain[0].desc;
    bogus.fileOrIdentifier = scratch.file("NotAPlugin.vst3").getFullPathName();
    bogus.name = "Not A Plugin";
    EXPECT_FALSE(host.addToChain(bogus, error));
    EXPECT_EQ(error, "could not instantiate Not A Plugin");
    EXPECT_EQ(host.chain.size(), 1u);
    EXPECT_EQ(host.numActivePlugins(), 1);
    // A marker left behind by a mount that merely failed would blacklist the plugin at the next
    // start as if it had crashed.
    EXPECT_FALSE(PluginHost::crashMarkerFileFor(bogus.fileOrIdentifier).exists());
}

TEST(PluginMarkerNames, IdentifiersBecomeSafeFileNames) {
    struct Case {
        juce::String uid, name;
    };
    const Case cases[] = {
        {"/Library/Audio/Plug-Ins/VST3/Echo Box.vst3", "_Library_Audio_Plug-Ins_VST3_Echo_Box.vst3.marker"},
        {juce::String(juce::CharPointer_UTF8("\xe6\x95\x88\xe6\x9e\x9c")), "__.marker"},
        {"", "plugin.marker"},
        {"http://gareus.org/oss/lv2/fil4#stereo", "http___gareus.org_oss_lv2_fil4_stereo.marker"},
    };
    for (const Case& c : cases) EXPECT_EQ(PluginHost::crashMarkerFileFor(c.uid).getFileName(), c.name) << c.uid;
}

TEST_F(PluginHome, AMarkerLeftByACrashBlacklistsItsPluginUntilCleared) {
    juce::String gainUid, compUid;
    {
        PluginHost host(settings());
        juce::String error;
        ASSERT_TRUE(host.addToChain(scanned(host, testGainPlugin()), error)) << error;
        ASSERT_TRUE(host.addToChain(scanned(host, zamPlugin("ZamCompX2")), error)) << error;
        gainUid = host.chain[0].desc.fileOrIdentifier;
        compUid = host.chain[1].desc.fileOrIdentifier;
        // The marker exists for as long as the plugin is live, because a process that crashes has
        // no chance to write one afterwards.
        EXPECT_TRUE(PluginHost::crashMarkerFileFor(gainUid).existsAsFile());
        // Gone without an orderly end: the markers stay.
    }
    PluginHost host(settings());
    // Both plugins were live, so both are suspected; the markers do not say which one was at
    // fault.
    EXPECT_EQ(host.checkCrashMarkers().size(), 2);
    host.loadFromProps();
    // Blacklisted plugins keep their slots, marked as missing, so the chain's order is not lost.
    ASSERT_EQ(host.chain.size(), 2u);
    EXPECT_TRUE(host.chain[0].missing && host.chain[0].blacklisted);
    EXPECT_EQ(host.blacklistReason(gainUid), juce::String(juce::CharPointer_UTF8("运行时崩溃")));

    juce::PluginDescription gain;
    // No scan has run in this host: the description comes from the list of known plugins restored
    // by loadFromProps.
    ASSERT_TRUE(host.findKnown(gainUid, gain));
    juce::String error;
    EXPECT_FALSE(host.addToChain(gain, error));
    EXPECT_EQ(error, "refused: Quorvel Test Gain is blacklisted (crashed last run)");

    // Taking a plugin off the blacklist also deletes its marker, or the next check would put it
    // straight back. Clearing the whole list does the same for the gain plugin.
    host.removeFromBlacklist(compUid);
    EXPECT_FALSE(PluginHost::crashMarkerFileFor(compUid).exists());
    host.clearBlacklist();
    EXPECT_TRUE(host.blacklist.isEmpty());
    EXPECT_FALSE(PluginHost::crashMarkerFileFor(gainUid).exists());
    EXPECT_TRUE(host.addToChain(gain, error)) << error;

    // An orderly end removes the marker of every plugin that was live.
    host.saveToProps();
    host.clearCrashMarkers();
    EXPECT_TRUE(PluginHost::crashMarkerDir().findChildFiles(juce::File::findFiles, false, "*.marker").isEmpty());
}

TEST_F(PluginHome, AFolderScanKnowsInstrumentsButOffersOnlyEffects) {
    const juce::File folder = scratch.file("plugins");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(testGainPlugin().copyDirectoryTo(folder.getChildFile(testGainPlugin().getFileName())));
    ASSERT_TRUE(testToneBundle().copyDirectoryTo(folder.getChildFile("tone.lv2")));

    PluginHost host(settings());
    juce::String error;
    // The count covers both the effect and the instrument. getKnownPlugins then leaves the
    // instrument out, though findKnown still returns it.
    EXPECT_EQ(host.scanDirectory(folder, error), 2) << error;
    const juce::Array<juce::PluginDescription> offered = host.getKnownPlugins();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].name, "Quorvel Test Gain");
    juce::PluginDescription tone;
    ASSERT_TRUE(host.findKnown("https://quorvel.invalid/test/tone", tone));
    EXPECT_TRUE(tone.isInstrument);

    // Plugins already known are not counted again, so a repeated scan yields zero and the same
    // message as an empty folder.
    EXPECT_EQ(host.scanDirectory(folder, error), 0);
    EXPECT_EQ(error, "no plugins found under " + folder.getFullPathName());
}

TEST_F(PluginHome, ScanningSaysWhyNothingWasFound) {
    PluginHost host(settings());
    const juce::File text = scratch.file("notes.txt");
    ASSERT_TRUE(text.replaceWithText("not a plugin"));
    const juce::File fakeBundle = scratch.file("Empty.vst3");
    ASSERT_TRUE(fakeBundle.createDirectory());
    struct Case {
        juce::File file;
        juce::String error;
    };
    // Each case gets one step further: the file does not exist, no format accepts it, or a format
    // accepts the bundle by its name but finds nothing inside.
    const Case cases[] = {
        {scratch.file("gone.vst3"), "file not found: " + scratch.file("gone.vst3").getFullPathName()},
        {text, "no known plugin format handles notes.txt"},
        {fakeBundle, "no plugin found in Empty.vst3"},
    };
    for (const Case& c : cases) {
        juce::String error;
        EXPECT_FALSE(host.scanFile(c.file, error));
        EXPECT_EQ(error, c.error);
    }
    juce::String error;
    EXPECT_EQ(host.scanDirectory(text, error), 0);
    EXPECT_EQ(error, "not a directory: " + text.getFullPathName());
    EXPECT_TRUE(PluginHost::crashMarkerDir().findChildFiles(juce::File::findFiles, false, "*.marker").isEmpty())
        << "a scan that ended leaves no marker";
}

TEST_F(PluginHome, TheDefaultScanFindsTheInstalledVst3AndLv2Effects) {
    // The user's own folder holds a plugin, and links back up to the home
    // folder and to "/" that a walk following every link never returns from.
    const juce::File userVst3 = scratch.file("home/.vst3");
    ASSERT_TRUE(userVst3.createDirectory());
    const juce::File userPlugin = userVst3.getChildFile(testGainPlugin().getFileName());
    ASSERT_TRUE(testGainPlugin().copyDirectoryTo(userPlugin));
    // A relative target is resolved from the folder that holds the link, so ".." leads from .vst3
    // up to the home folder, which contains .vst3 again.
    ASSERT_EQ(::symlink("..", userVst3.getChildFile("home").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink("/", userVst3.getChildFile("disk").getFullPathName().toRawUTF8()), 0);

    PluginHost host(settings());
    juce::String error;
    EXPECT_GT(host.scanDefaultLocations(error), 20) << error;
    juce::PluginDescription found;
    // The plugin must be known by its direct path, not by a longer one that runs through the
    // "home" link.
    EXPECT_TRUE(host.findKnown(userPlugin.getFullPathName(), found));
    EXPECT_TRUE(host.findKnown("/usr/lib/vst3/ZamCompX2.vst3", found));
    EXPECT_TRUE(host.findKnown("http://gareus.org/oss/lv2/fil4#stereo", found));
    EXPECT_EQ(host.scanDefaultLocations(error), 0) << "nothing new the second time";
    EXPECT_FALSE(error.isEmpty());
}

// A device pulling audio in real time while the chain is edited: mounting,
// bypassing, moving and removing must not jump between two differently
// processed signals.
TEST_F(PluginHome, EditsWhileAudioRunsDoNotClick) {
    PluginHost host(settings());
    host.prepareToPlay(44100.0, 512);
    juce::String error;
    const juce::PluginDescription gain = scanned(host, testGainPlugin());
    const juce::PluginDescription comp = scanned(host, zamPlugin("ZamCompX2"));

    constexpr double kHz = 220.0;
    // Eight seconds of tone outlast the seven pauses below, about 2.1 seconds, with room for the
    // time the mounts take.
    const auto tone = sineBlock(kHz, 44100 * 8);
    juce::AudioBuffer<float> heard(2, tone.getNumSamples());
    heard.clear();
    std::atomic<bool> done{false};
    // A plain int is enough: the device thread writes it, and this thread reads it only after
    // join().
    int played = 0;
    std::thread device([&] {
        for (int start = 0; start + 512 <= tone.getNumSamples() && !done; start += 512) {
            played = start + 512;
            // The dry block is copied into `heard` and processed there in place through a view, so
            // `heard` ends up holding what a device would have played.
            heard.copyFrom(0, start, tone, 0, start, 512);
            heard.copyFrom(1, start, tone, 1, start, 512);
            float* channels[2] = {heard.getWritePointer(0, start), heard.getWritePointer(1, start)};
            juce::AudioBuffer<float> block(channels, 2, 512);
            host.processBlock(block);
            // 512 frames at 44100 Hz last about 11.6 ms, so blocks are asked for at roughly the
            // pace of a real device.
            std::this_thread::sleep_for(std::chrono::microseconds(11600));
        }
        done = true;
    });
    const auto pause = [] { juce::Thread::sleep(300); };
    pause();
    ASSERT_TRUE(host.addToChain(gain, error)) << error;
    pause();
    host.setSlotBypassed(0, true);
    pause();
    host.setSlotBypassed(0, false);
    pause();
    ASSERT_TRUE(host.addToChain(comp, error)) << error;
    pause();
    // The compressor was added in slot 1 and moves to the front, so the removal that follows takes
    // out the test gain while the compressor keeps running.
    ASSERT_TRUE(host.moveSlot(1, 0));
    pause();
    ASSERT_TRUE(host.removeFromChain(1));
    pause();
    // The thread has to end before `heard` is resized below, since it writes through pointers into
    // that buffer.
    done = true;
    device.join();

    // A 220 Hz sine at 0.5 moves at most 0.016 between samples; a switch
    // between the dry and the -6 dB signal near a peak jumps by up to 0.25.
    const float sineStep = static_cast<float>(2.0 * juce::MathConstants<double>::pi * kHz / 44100.0 * 0.5);
    // The part that was not played is silence. Left in, the drop from the sine to zero could count
    // as a click.
    heard.setSize(2, played, true);
    for (int c = 0; c < 2; ++c) EXPECT_LT(largestStep(heard, c), sineStep * 1.5f);
}

}  // namespace
}  // namespace quorvel::test
