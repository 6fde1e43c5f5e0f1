// Finding plugins. Every file or identifier is scanned under a crash marker:
// a plugin that kills the process while it is being looked at is
// blacklisted at the next start instead of killing every scan after it.
#include "files/FolderWalk.h"
#include "plugins/CrashCulprit.h"
#include "plugins/PluginHost.h"

#include <set>

namespace quorvel {

namespace {
// The last path component of a path or of an LV2 plugin's URI.
juce::String lastComponent(const juce::String& id) {
    const juce::String trimmed = id.trimCharactersAtEnd("/");
    return trimmed.fromLastOccurrenceOf("/", false, false);
}

// VST3 plugins are files and bundles found by walking folders; the format's
// own search follows links round any loop, so they are walked here instead.
// Other formats find their plugins their own way (LV2 through its library,
// AudioUnits through the system's list).
juce::StringArray pluginsIn(juce::AudioPluginFormat& format, const juce::FileSearchPath& folders) {
    if (format.getName() != "VST3") return format.searchPathsForPlugins(folders, true, false);
    juce::StringArray found;
    for (int i = 0; i < folders.getNumPaths(); ++i)
        walkFolder(folders[i], [&](const juce::File& entry, bool) {
            if (!format.fileMightContainThisPluginType(entry.getFullPathName())) return WalkStep::next;
            found.add(entry.getFullPathName());
            return WalkStep::skipFolder;
        });
    return found;
}

juce::AudioPluginFormat* findFormat(juce::AudioPluginFormatManager& manager, const juce::String& name) {
    for (auto* format : manager.getFormats())
        if (format->getName() == name) return format;
    return nullptr;
}
}  // namespace

bool PluginHost::scanOneFileWithFormat(const juce::File& file, juce::AudioPluginFormat& format, juce::String& error) {
    return scanIdentifierWithFormat(file.getFullPathName(), format, error);
}

bool PluginHost::scanIdentifierWithFormat(const juce::String& id, juce::AudioPluginFormat& format,
                                          juce::String& error) {
    writeMarker(id, lastComponent(id), Phase::scan);
    juce::OwnedArray<juce::PluginDescription> found;
    {
        PluginCallGuard inside(id);
        knownPlugins.scanAndAddFile(id, false, found, format);
    }
    disarmUnlessLive(id);

    const bool anyEffect =
        std::any_of(found.begin(), found.end(), [](const juce::PluginDescription* d) { return !d->isInstrument; });
    if (anyEffect) return true;
    if (!found.isEmpty())
        error = "only instruments found in " + lastComponent(id) + " (this host is effects-only)";
    else
        error = "no plugin found in " + lastComponent(id);
    return false;
}

bool PluginHost::scanFile(const juce::File& file, juce::String& error) {
    if (!file.exists()) {
        error = "file not found: " + file.getFullPathName();
        return false;
    }
    for (auto* format : formatManager.getFormats())
        if (format->fileMightContainThisPluginType(file.getFullPathName()))
            return scanOneFileWithFormat(file, *format, error);
    error = "no known plugin format handles " + file.getFileName();
    return false;
}

int PluginHost::scanDefaultLocations(juce::String& error) {
    const int before = knownPlugins.getNumTypes();
    juce::StringArray errors;
    for (auto* format : formatManager.getFormats()) {
        // The LV2 format loads its default folders when it is made; loading
        // them again only warns about every plugin twice.
        const juce::FileSearchPath folders =
            format->getName() == "LV2" ? juce::FileSearchPath() : format->getDefaultLocationsToSearch();
        const juce::StringArray ids = pluginsIn(*format, folders);
        for (const juce::String& id : ids) {
            if (isBlacklisted(id)) continue;
            juce::String fileError;
            scanIdentifierWithFormat(id, *format, fileError);
            if (fileError.isNotEmpty()) errors.add(fileError);
        }
    }
    const int added = knownPlugins.getNumTypes() - before;
    if (added == 0)
        error =
            errors.isEmpty() ? juce::String("no plugins found in the default locations") : errors.joinIntoString("; ");
    return added;
}

int PluginHost::scanDirectory(const juce::File& dir, juce::String& error) {
    if (!dir.isDirectory()) {
        error = "not a directory: " + dir.getFullPathName();
        return 0;
    }
    const int before = knownPlugins.getNumTypes();
    const FolderCandidates found = findFolderCandidates(dir);
    for (const juce::File& bundle : found.bundles) scanFolderCandidate(bundle);
    if (found.anyLv2)
        for (const juce::String& uri : newLv2PluginsUnder(dir)) scanLv2Plugin(uri);
    const int added = knownPlugins.getNumTypes() - before;
    if (added == 0) error = nothingFoundUnder(dir);
    return added;
}

PluginHost::FolderCandidates PluginHost::findFolderCandidates(const juce::File& dir,
                                                             const std::function<bool(const juce::File&)>& keepGoing) {
    const bool ignoreCase = !juce::File::areFileNamesCaseSensitive();
    const auto named = [ignoreCase](const juce::File& f, const char* pattern) {
        return f.getFileName().matchesWildcard(pattern, ignoreCase);
    };
    juce::Array<juce::File> vst3Bundles, vst3Files, components;
    bool anyLv2 = false;
    // A bundle is one plugin, not a folder of them: nothing inside is looked at.
    walkFolder(dir, [&](const juce::File& entry, bool isFolder) {
        if (keepGoing && !keepGoing(entry)) return WalkStep::stop;
        if (named(entry, "*.vst3")) {
            (isFolder ? vst3Bundles : vst3Files).add(entry);
            return WalkStep::skipFolder;
        }
        if (isFolder && named(entry, "*.component")) {
            components.add(entry);
            return WalkStep::skipFolder;
        }
        if (isFolder && named(entry, "*.lv2")) {
            anyLv2 = true;
            return WalkStep::skipFolder;
        }
        return WalkStep::next;
    });
    FolderCandidates found;
    found.bundles.addArray(vst3Bundles);
    found.bundles.addArray(vst3Files);
    found.bundles.addArray(components);
    found.anyLv2 = anyLv2;
    return found;
}

void PluginHost::scanFolderCandidate(const juce::File& bundle) {
    if (isBlacklisted(bundle.getFullPathName())) return;
    juce::String ignored;
    scanFile(bundle, ignored);
}

// LV2 plugins are known by URI, not by file: the ones this folder's bundles
// add to the format's world are the ones found here.
juce::StringArray PluginHost::newLv2PluginsUnder(const juce::File& dir) {
    auto* lv2 = findFormat(formatManager, "LV2");
    if (lv2 == nullptr) return {};
    const juce::StringArray loaded = lv2->searchPathsForPlugins(juce::FileSearchPath(), true, false);
    const std::set<juce::String> already(loaded.begin(), loaded.end());
    juce::StringArray added;
    for (const juce::String& uri : lv2->searchPathsForPlugins(juce::FileSearchPath(dir.getFullPathName()), true, false))
        if (already.count(uri) == 0 && !isBlacklisted(uri)) added.add(uri);
    return added;
}

void PluginHost::scanLv2Plugin(const juce::String& uri) {
    if (auto* lv2 = findFormat(formatManager, "LV2")) {
        juce::String ignored;
        scanIdentifierWithFormat(uri, *lv2, ignored);
    }
}

juce::Array<juce::PluginDescription> PluginHost::getKnownPlugins() const {
    juce::Array<juce::PluginDescription> effects;
    for (const juce::PluginDescription& type : knownPlugins.getTypes())
        if (isStereoEffect(type)) effects.add(type);
    return effects;
}

bool PluginHost::isStereoEffect(const juce::PluginDescription& type) {
    return !type.isInstrument && type.numInputChannels >= 2 && type.numOutputChannels >= 2;
}

bool PluginHost::findKnown(const juce::String& uid, juce::PluginDescription& out) const {
    for (const juce::PluginDescription& type : knownPlugins.getTypes()) {
        if (type.fileOrIdentifier == uid) {
            out = type;
            return true;
        }
    }
    return false;
}

}  // namespace quorvel
