/*
 * Shows the rows it is handed and turns clicks, drops and drags into callbacks, without reordering
 * or adding to those rows itself. Files, library tracks and this list's own rows arrive through
 * separate drag paths. While a drag is over the component, the drag methods keep fileDragHovering
 * and insertionGap up to date, and paintOverChildren draws both on top of the list. A drop clears
 * that state first, then works out the target position and tells the owner, who answers with a new
 * setRows.
 */
#include "ui/views/QueueComponent.h"

#include "ui/theme/AmbrelColours.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// getDragSourceDescription writes it and draggedRow parses it, so row 3 travels as "queue-row:3";
// the two must agree.
const juce::String kRowDragPrefix = "queue-row:";
constexpr int kRowHeight = 28;

// The first case that holds wins: a missing file hides any progress, and progress hides old
// measurements. A share of 0.0 still counts as being analysed; 0.426 shows as 43%.
juce::String detailOf(const QueueComponent::Row& track, double analysed) {
    if (track.missing) return zh("不在本机");
    if (analysed >= 0.0) return zh("分析中 ") + juce::String(juce::roundToInt(analysed * 100.0)) + "%";
    if (!track.measured) return zh("未测量");
    return juce::String(track.bpm, 2) + zh("  ·  ") + juce::String::fromUTF8(track.camelot.c_str());
}

}  // namespace

QueueComponent::QueueComponent() {
    list.setModel(this);
    list.setRowHeight(kRowHeight);
    list.setColour(juce::ListBox::backgroundColourId, AmbrelColours::surface);

    addButton.setButtonText(zh("添加歌曲"));
    addButton.onClick = [this] {
        if (onAddFiles) onAddFiles({});
    };
    seedButton.setButtonText(zh("导入种子（两首测试歌）"));
    seedButton.onClick = [this] {
        if (onImportSeed) onImportSeed();
    };
    hint.setText(zh("MP3 / AAC / FLAC / WAV / OGG（本机解码）"), juce::dontSendNotification);
    hint.setFont(juce::Font(12.0f));
    hint.setColour(juce::Label::textColourId, AmbrelColours::textDim);

    for (juce::Component* c : std::initializer_list<juce::Component*>{&list, &addButton, &seedButton, &hint})
        addAndMakeVisible(c);
}

// The rows go in before updateContent, which asks getNumRows for the new count and drops a
// selection past the end; that can fire onTrackSelected from in here. The selection and currentRow
// are indices, so neither follows its track to a new place. The repaint covers rows whose content
// changed while the count did not.
void QueueComponent::setRows(std::vector<Row> shown) {
    rows = std::move(shown);
    list.updateContent();
    list.repaint();
}

// The list clears its selection for a row it does not have.
void QueueComponent::setSelectedRow(int row) { list.selectRow(row); }

void QueueComponent::setCurrentRow(int row) {
    if (row == currentRow) return;
    currentRow = row;
    list.repaint();
}

void QueueComponent::resized() {
    auto area = getLocalBounds().reduced(8);
    // The button strip is cut off first so that the list takes what is left: of a height of 300,
    // 16 go to margins and 36 to strip and gap, leaving 248.
    auto bottom = area.removeFromBottom(30);
    area.removeFromBottom(6);
    list.setBounds(area);
    addButton.setBounds(bottom.removeFromLeft(110));
    bottom.removeFromLeft(8);
    seedButton.setBounds(bottom.removeFromLeft(190));
    hint.setBounds(bottom);
}

// Runs after the children have painted; the same drawing in paint() would lie hidden under the
// list.
void QueueComponent::paintOverChildren(juce::Graphics& g) {
    g.setColour(AmbrelColours::accent);
    if (fileDragHovering) g.drawRect(list.getBounds(), 2);
    if (insertionGap >= 0) {
        // The row position already allows for scrolling, and a gap equal to the row count gives
        // the spot below the last row. Unscrolled, gap 3 lies 84 pixels down the list, and the
        // line covers 83 to 85.
        const int y = list.getY() + list.getRowPosition(insertionGap, true).getY();
        g.fillRect(list.getX(), y - 1, list.getWidth(), 2);
    }
}

int QueueComponent::getNumRows() { return static_cast<int>(rows.size()); }

void QueueComponent::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) {
    // JUCE may ask for a row number past the end of the model.
    if (row < 0 || row >= getNumRows()) return;
    const Row& track = rows[static_cast<size_t>(row)];
    const bool current = row == currentRow;

    if (selected) g.fillAll(AmbrelColours::surfaceRaised);
    if (current) {
        g.setColour(AmbrelColours::accent);
        g.fillRect(0, 0, 3, height);
    }

    // Missing outranks current, and current outranks played; the bar above still marks a current
    // row whose file is missing.
    const juce::Colour titleColour = track.missing  ? AmbrelColours::warn
                                     : current      ? AmbrelColours::accent
                                     : track.played ? AmbrelColours::textDim
                                                    : AmbrelColours::text;
    const bool pick = track.pickReason.isNotEmpty();
    // A pick's reason takes the detail's place, with room for its line.
    const int detailWidth = pick ? juce::jmin(260, width * 11 / 20) : 114;
    g.setColour(titleColour.withMultipliedAlpha(track.played ? 0.6f : 1.0f));
    g.setFont(juce::Font(14.0f));
    // The title ends where the detail begins: in a row 400 wide without a pick, the title runs
    // from 8 to 278 and the detail from 278 to 392.
    g.drawText(juce::String(row + 1) + ".  " + (pick ? zh("【自动】") : juce::String()) +
                   juce::String::fromUTF8(track.title.c_str()),
               juce::Rectangle<int>(8, 0, width - detailWidth - 16, height), juce::Justification::centredLeft, true);

    g.setColour(pick ? AmbrelColours::accent.withMultipliedAlpha(0.8f) : AmbrelColours::textDim);
    g.setFont(juce::Font(12.0f));
    // Asked again at each paint, so the percentage moves only when the list is repainted. Without
    // the callback, -1 stands for "not being analysed".
    const double analysed = analysisProgress ? analysisProgress(track.id) : -1.0;
    g.drawText(pick ? track.pickReason : detailOf(track, analysed),
               juce::Rectangle<int>(width - detailWidth - 8, 0, detailWidth, height), juce::Justification::centredRight,
               true);
}

void QueueComponent::selectedRowsChanged(int lastRowSelected) {
    if (onTrackSelected) onTrackSelected(lastRowSelected);
}

// An empty var tells the list to start no drag. With several rows selected, only the first
// travels.
juce::var QueueComponent::getDragSourceDescription(const juce::SparseSet<int>& rows) {
    if (rows.isEmpty()) return {};
    return kRowDragPrefix + juce::String(rows[0]);
}

bool QueueComponent::isInterestedInFileDrag(const juce::StringArray& paths) { return !paths.isEmpty(); }

void QueueComponent::fileDragEnter(const juce::StringArray&, int, int) {
    fileDragHovering = true;
    repaint();
}

void QueueComponent::fileDragExit(const juce::StringArray&) {
    fileDragHovering = false;
    repaint();
}

void QueueComponent::filesDropped(const juce::StringArray& paths, int, int) {
    fileDragHovering = false;
    repaint();
    if (onFilesDropped) onFilesDropped(paths);
}

// The source must be this very list, since another one could send the same text.
int QueueComponent::draggedRow(const SourceDetails& details) const {
    if (details.sourceComponent.get() != &list) return -1;
    const juce::String description = details.description.toString();
    if (!description.startsWith(kRowDragPrefix)) return -1;
    const juce::String number = description.fromFirstOccurrenceOf(kRowDragPrefix, false, false);
    // getIntValue reads text without digits as 0, which would pass for the first row.
    if (!number.containsOnly("0123456789") || number.isEmpty()) return -1;
    const int row = number.getIntValue();
    // The queue may have shrunk since the drag began.
    return row < static_cast<int>(rows.size()) ? row : -1;
}

// The list answers -1 for an x outside its width, so a drag over the 8 pixel margin is pulled back
// to the nearest edge. The gap changes at the middle of a row: unscrolled, y 13 gives gap 0 and y
// 15 gives gap 1.
int QueueComponent::gapAt(juce::Point<int> position) const {
    const juce::Point<int> inList = position - list.getPosition();
    const int x = juce::jlimit(0, juce::jmax(0, list.getWidth() - 1), inList.x);
    return juce::jmax(0, list.getInsertionIndexForPosition(x, inList.y));
}

void QueueComponent::showInsertionGap(int gap) {
    if (gap == insertionGap) return;
    insertionGap = gap;
    repaint();
}

std::vector<std::string> QueueComponent::draggedLibraryTracks(const SourceDetails& details) {
    std::vector<std::string> ids;
    const juce::var* list =
        details.description.getDynamicObject() != nullptr
            ? details.description.getDynamicObject()->getProperties().getVarPointer("libraryTrackIds")
            : nullptr;
    if (list == nullptr || !list->isArray()) return ids;
    // Entries that are not text, or are empty, are skipped; if none remain, the drag counts as not
    // being of library tracks.
    for (const juce::var& id : *list->getArray())
        if (id.isString() && id.toString().isNotEmpty()) ids.push_back(id.toString().toStdString());
    return ids;
}

bool QueueComponent::isInterestedInDragSource(const SourceDetails& details) {
    return draggedRow(details) >= 0 || !draggedLibraryTracks(details).empty();
}

void QueueComponent::itemDragMove(const SourceDetails& details) {
    showInsertionGap(isInterestedInDragSource(details) ? gapAt(details.localPosition) : -1);
}

void QueueComponent::itemDragExit(const SourceDetails&) { showInsertionGap(-1); }

void QueueComponent::itemDropped(const SourceDetails& details) {
    showInsertionGap(-1);
    // Nothing leaves the queue here, so the gap is passed on unshifted.
    if (const std::vector<std::string> ids = draggedLibraryTracks(details); !ids.empty()) {
        if (onLibraryTracksDropped) onLibraryTracksDropped(ids, gapAt(details.localPosition));
        return;
    }
    const int from = draggedRow(details);
    if (from < 0) return;
    // Row 1 dropped at gap 4 becomes row 3, while row 3 dropped at gap 1 becomes row 1. Gaps 1 and
    // 2 both leave row 1 in place, and no call is made.
    const int gap = gapAt(details.localPosition);
    // Taking the row out first moves every gap below it up by one.
    const int to = juce::jlimit(0, getNumRows() - 1, gap > from ? gap - 1 : gap);
    if (to != from && onMoveTrack) onMoveTrack(from, to);
}

}  // namespace quorvel
