// Crash markers and the blacklist. A marker file exists exactly while its
// plugin is being scanned, loaded or played; an orderly end removes it, so
// a marker found at start-up names a plugin that took the last run down.
#include "plugins/PluginHost.h"

#include "ui/theme/Zh.h"

namespace quorvel {

namespace {
// Indexed by the numeric value of PluginHost::Phase, so the order here must match that enum and a
// new phase needs an entry.
const char* phaseName(int phase) {
    static const char* names[] = {"scan", "load", "play"};
    return names[phase];
}

// What the panel says about a marker's "during".
juce::String reasonFor(const juce::String& during) {
    if (during == "scan") return zh("扫描时崩溃");
    if (during == "load") return zh("加载时崩溃");
    return zh("运行时崩溃");
}

// The blacklist as a JSON array too: an identifier holding a comma does not
// survive the comma-joined value.
constexpr const char* kBlacklistKey = "plugins/blacklist";
constexpr const char* kBlacklistListKey = "plugins/blacklistList";
}  // namespace

// Replaces each character outside ASCII letters, digits, '-', '.' and '_' with one underscore:
// "/lib/a b.so" becomes "_lib_a_b.so". The original cannot be recovered from the result, which is
// why the marker's JSON carries the real identifier.
juce::String sanitiseForFilename(const juce::String& uid) {
    juce::String safe;
    for (auto p = uid.getCharPointer(); !p.isEmpty(); ++p) {
        const juce::juce_wchar c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        safe << (keep ? juce::String::charToString(c) : juce::String("_"));
    }
    return safe.isEmpty() ? juce::String("plugin") : safe;
}

juce::File PluginHost::crashMarkerDir() {
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Quorvel")
        .getChildFile("plugin_crash_markers");
}

juce::File PluginHost::crashMarkerFileFor(const juce::String& uid) {
    return crashMarkerDir().getChildFile(sanitiseForFilename(uid) + ".marker");
}

void PluginHost::writeCrashMarker(const juce::String& uid, const juce::String& name) {
    writeMarker(uid, name, Phase::play);
}

// Replaces any marker the plugin already has, so the file names the latest phase. The identifier
// is also noted in armedMarkers, which is what clearCrashMarkers() goes by.
void PluginHost::writeMarker(const juce::String& uid, const juce::String& name, Phase phase) {
    crashMarkerDir().createDirectory();
    auto* object = new juce::DynamicObject();
    object->setProperty("uid", uid);
    object->setProperty("name", name);
    object->setProperty("time", juce::Time::getCurrentTime().toISO8601(true));
    object->setProperty("during", phaseName(static_cast<int>(phase)));
    crashMarkerFileFor(uid).replaceWithText(juce::JSON::toString(juce::var(object), false, 15), false, false, "\r\n");
    armedMarkers.addIfNotAlreadyThere(uid);
}

void PluginHost::removeCrashMarker(const juce::String& uid) {
    crashMarkerFileFor(uid).deleteFile();
    armedMarkers.removeString(uid);
}

// Slots holding the same plugin share one marker, so it may only go when none of them is live.
// With the chain A, B, A, taking out the first A rewrites the marker as "play" for the other one
// instead of deleting it.
void PluginHost::disarmUnlessLive(const juce::String& uid) {
    for (const ChainSlot& slot : chain) {
        if (slot.nodeId != 0 && slot.desc.fileOrIdentifier == uid) {
            writeMarker(uid, slot.desc.name, Phase::play);
            return;
        }
    }
    removeCrashMarker(uid);
}

void PluginHost::clearCrashMarkers() {
    // Only markers armed by this host are deleted; those an earlier run left behind stay for
    // checkCrashMarkers().
    for (const juce::String& uid : juce::StringArray(armedMarkers)) crashMarkerFileFor(uid).deleteFile();
    armedMarkers.clear();
}

juce::StringArray PluginHost::checkCrashMarkers() {
    juce::StringArray found;
    // Joins what the settings already hold: a plugin blacklisted earlier
    // whose marker went missing stays blacklisted.
    if (blacklist.isEmpty()) loadBlacklistFromProps();
    const juce::File dir = crashMarkerDir();
    // When the crash happened inside a plugin, the plugins merely live beside
    // it are innocent: their markers go, and only that one is blacklisted.
    const juce::File culpritFile = culpritRecordFile();
    const juce::String culprit = culpritFile.existsAsFile() ? culpritFile.loadFileAsString() : juce::String();
    // Deleted once read, so that a record counts for one start only.
    culpritFile.deleteFile();
    if (dir.isDirectory()) {
        for (const juce::File& marker : dir.findChildFiles(juce::File::findFiles, false, "*.marker")) {
            const juce::var parsed = juce::JSON::parse(marker.loadFileAsString());
            const juce::String uid = parsed["uid"].toString();
            if (uid.isEmpty()) continue;
            // With markers for A, B and C and a record naming B, only B is blamed; without a
            // record all three are.
            if (culprit.isNotEmpty() && uid != culprit) {
                marker.deleteFile();
                continue;
            }
            // The blamed plugin's marker stays on disk. The settings hold identifiers but no
            // reasons, so finding the marker again at a later start is what brings the reason
            // back.
            found.add(uid);
            blacklist.addIfNotAlreadyThere(uid);
            reasons[uid] = reasonFor(parsed["during"].toString());
        }
    }
    saveBlacklistToProps();
    return found;
}

// Empty when no reason is known, as for a plugin that came from the settings alone.
juce::String PluginHost::blacklistReason(const juce::String& uid) const {
    const auto it = reasons.find(uid);
    return it != reasons.end() ? it->second : juce::String();
}

void PluginHost::removeFromBlacklist(const juce::String& uid) {
    blacklist.removeString(uid);
    reasons.erase(uid);
    // A marker left behind would put the plugin back on the blacklist at the next
    // checkCrashMarkers().
    removeCrashMarker(uid);
    saveBlacklistToProps();
}

void PluginHost::clearBlacklist() {
    // The markers are found through the list, so they go before it is cleared.
    for (const juce::String& uid : blacklist) removeCrashMarker(uid);
    blacklist.clear();
    reasons.clear();
    saveBlacklistToProps();
}

// Writes both forms. An identifier "a,b" stays one entry in the JSON array, whereas the joined
// value would read back as "a" and "b".
void PluginHost::saveBlacklistToProps() {
    if (props == nullptr) return;
    props->setValue(kBlacklistKey, blacklist.joinIntoString(","));
    juce::Array<juce::var> list;
    for (const juce::String& uid : blacklist) list.add(uid);
    props->setValue(kBlacklistListKey, juce::JSON::toString(juce::var(list), true));
}

void PluginHost::loadBlacklistFromProps() {
    if (props == nullptr) return;
    blacklist.clear();
    const juce::var list = juce::JSON::parse(props->getValue(kBlacklistListKey));
    // The array takes precedence even when it is empty. The comma-joined value is read only if the
    // array is absent or does not parse.
    if (const auto* uids = list.getArray()) {
        for (const juce::var& uid : *uids)
            if (uid.toString().isNotEmpty()) blacklist.addIfNotAlreadyThere(uid.toString());
        return;
    }
    blacklist.addTokens(props->getValue(kBlacklistKey), ",", "");
    blacklist.removeEmptyStrings();
}

void PluginHost::saveKnownPluginsToProps() {
    if (props == nullptr) return;
    if (auto xml = knownPlugins.createXml()) props->setValue("plugins/knownPluginsXml", xml->toString());
}

void PluginHost::loadKnownPluginsFromProps() {
    if (props == nullptr) return;
    const juce::String text = props->getValue("plugins/knownPluginsXml");
    if (text.isEmpty()) return;
    // Text that does not parse as XML leaves the known plugins as they are.
    if (auto xml = juce::parseXML(text)) knownPlugins.recreateFromXml(*xml);
}

}  // namespace quorvel
