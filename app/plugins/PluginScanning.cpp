// Finding plugins. Every file or identifier is scanned under a crash marker:
// a plugin that kills the process while it is being looked at is
// blacklisted at the next start instead of killing every scan after it.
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
        const juce::StringArray ids = format->searchPathsForPlugins(folders, true, false);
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
    juce::Array<juce::File> candidates = dir.findChildFiles(juce::File::findDirectories, true, "*.vst3");
    candidates.addArray(dir.findChildFiles(juce::File::findFiles, true, "*.vst3"));
    candidates.addArray(dir.findChildFiles(juce::File::findDirectories, true, "*.component"));
    for (const juce::File& candidate : candidates) {
        if (isBlacklisted(candidate.getFullPathName())) continue;
        juce::String ignored;
        scanFile(candidate, ignored);
    }

    // LV2 plugins are known by URI, not by file: the ones this folder's
    // bundles add to the format's world are the ones found here.
    auto* lv2 = findFormat(formatManager, "LV2");
    if (lv2 != nullptr && !dir.findChildFiles(juce::File::findDirectories, true, "*.lv2").isEmpty()) {
        const juce::StringArray loaded = lv2->searchPathsForPlugins(juce::FileSearchPath(), true, false);
        const std::set<juce::String> already(loaded.begin(), loaded.end());
        for (const juce::String& uri :
             lv2->searchPathsForPlugins(juce::FileSearchPath(dir.getFullPathName()), true, false)) {
            if (already.count(uri) != 0 || isBlacklisted(uri)) continue;
            juce::String ignored;
            scanIdentifierWithFormat(uri, *lv2, ignored);
        }
    }

    const int added = knownPlugins.getNumTypes() - before;
    if (added == 0) error = "no plugins found under " + dir.getFullPathName();
    return added;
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
