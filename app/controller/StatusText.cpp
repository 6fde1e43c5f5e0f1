/*
 * Builds the texts that report on playback and on an unreadable library file. The functions only
 * format what they are given and keep nothing between calls; the underrun count comes in beside
 * the playback state.
 */
#include "controller/StatusText.h"

#include <sstream>

#include "ui/theme/Zh.h"

namespace quorvel {

juce::String statusLineText(const PlaybackState& s, int underruns) {
    if (!s.playerReady) return zh("未就绪");
    const juce::String dash = zh("—");
    // Seconds get two decimals, so 3.14159 reads "3.14s"; an empty title becomes a dash.
    juce::String text = zh("当前：") + (s.current.isEmpty() ? dash : s.current) + zh("  下一首：") +
                        (s.next.isEmpty() ? dash : s.next) + zh("  缓冲：") + juce::String(s.bufferedAheadSec, 2) +
                        "s" + zh("  过渡：") + juce::String(s.transitionsRendered);
    if (s.lastTransition.isNotEmpty()) text << zh("（上个：") << s.lastTransition << zh("）");
    text << zh("  最大 pull：") << juce::String(s.maxPullMs, 1) << "ms" << zh("  underrun：")
         << juce::String(underruns);
    if (s.missingAudio > 0)
        text << zh("  有 ") << juce::String(s.missingAudio) << zh(" 首歌的音频没能及时读出，以静音代替");
    if (s.finished) text << zh("  已播完");
    return text;
}

juce::String unusableLibraryNotice(const juce::String& reason, const juce::File& keptAt,
                                   const juce::File& libraryFile) {
    // Equal paths mean the file was never moved; otherwise only the new name is shown, without its
    // folder.
    const juce::String where =
        keptAt == libraryFile ? zh("原文件保留不动，本次的更改不会写入它") : zh("已另存为 ") + keptAt.getFileName();
    return zh("曲库文件无法读取（") + reason + zh("），") + where + zh("；本次以空曲库开始");
}

std::string smokeStatusLine(int second, const PlaybackState& s, int underruns) {
    std::ostringstream line;
    // The stream's default format applies here: six significant digits, so 3.14159265 prints as
    // 3.14159, not rounded as in the status line.
    line << "[smoke] t=" << second << "s current=" << s.current << " next=" << s.next
         << " buffered=" << s.bufferedAheadSec << "s transitions=" << s.transitionsRendered
         << " maxPullMs=" << s.maxPullMs << " underruns=" << underruns << " finished=" << s.finished
         << " missingAudio=" << s.missingAudio;
    return line.str();
}

}  // namespace quorvel
