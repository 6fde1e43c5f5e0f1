#include "catalogue/FileTags.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace quorvel {

namespace {

std::string trimmed(const TagLib::String& text) {
    return juce::String::fromUTF8(text.toCString(true)).trim().toStdString();
}

}  // namespace

FileTags readFileTags(const juce::File& file) {
    FileTags tags;
    try {
        const TagLib::FileRef ref(file.getFullPathName().toRawUTF8(), false);
        if (ref.isNull() || ref.tag() == nullptr) return tags;
        tags.title = trimmed(ref.tag()->title());
        tags.artist = trimmed(ref.tag()->artist());
    } catch (...) {
        // A damaged file gives no tags; its audio was judged by the probe.
        tags = FileTags();
    }
    return tags;
}

}  // namespace quorvel
