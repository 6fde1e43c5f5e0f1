/*
 * Shows the track library as a table that can be searched and sorted, and hands the chosen tracks
 * to the queue, play-next and delete callbacks. `rows` keeps the tracks in the order given, while
 * `search.rows()` lists the indices shown, in screen order, so a table row is looked up through
 * both. Changes of tracks, query or sort order run inside `showChanged`, which carries the
 * selection over by track id. Actions pass ids and not row numbers, because a row number stands
 * for another track once the search or sort changes.
 */
#include "ui/views/LibraryComponent.h"

#include <algorithm>
#include <set>

#include "ui/theme/AmbrelColours.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

constexpr int kRowHeight = 26;
constexpr int kBarHeight = 30;

// An id that is none of these columns, such as the 0 JUCE uses for no sorted column, gives
// `LibraryColumn::library`.
LibraryColumn columnFor(int columnId) {
    switch (columnId) {
        case LibraryComponent::titleColumn: return LibraryColumn::title;
        case LibraryComponent::artistColumn: return LibraryColumn::artist;
        case LibraryComponent::bpmColumn: return LibraryColumn::bpm;
        case LibraryComponent::keyColumn: return LibraryColumn::key;
        case LibraryComponent::energyColumn: return LibraryColumn::energy;
        case LibraryComponent::lengthColumn: return LibraryColumn::length;
        case LibraryComponent::analysedColumn: return LibraryColumn::analysed;
        default: return LibraryColumn::library;
    }
}

// Rounds before splitting, so 59.6 seconds becomes 60 and reads 1:00 rather than 0:60.
juce::String minutesAndSeconds(double seconds) {
    const int whole = juce::roundToInt(seconds);
    return juce::String(whole / 60) + ":" + juce::String(whole % 60).paddedLeft('0', 2);
}

const juce::String& unknown() {
    static const juce::String dash = zh("—");
    return dash;
}

}  // namespace

// Reads back what `getDragSourceDescription` writes. A description that is no object or holds no
// list gives an empty result, and entries that are not strings are passed over, so a drop target
// can offer it drags from elsewhere too.
std::vector<std::string> LibraryComponent::draggedTrackIds(const juce::var& description) {
    std::vector<std::string> ids;
    const auto* object = description.getDynamicObject();
    if (object == nullptr) return ids;
    const juce::var& list = object->getProperty(kDragIdsProperty);
    if (const auto* array = list.getArray())
        for (const juce::var& id : *array)
            if (id.isString()) ids.push_back(id.toString().toStdString());
    return ids;
}

LibraryComponent::LibraryComponent() {
    searchBox.setTextToShowWhenEmpty(zh("搜索标题、艺人或文件名"), AmbrelColours::textDim);
    // A TextEditor would otherwise keep Return and Escape to itself. Those that `searchBoxKey`
    // declines, such as Escape in an empty box, can now go on to the parent.
    searchBox.setEscapeAndReturnKeysConsumed(false);
    searchBox.setJustification(juce::Justification::centredLeft);
    searchBox.setFont(juce::Font(14.0f));
    searchBox.onTextChange = [this] { showChanged([this] { search.setQuery(searchBox.getText().toStdString()); }); };
    searchBox.takesKey = [this](const juce::KeyPress& key) { return searchBoxKey(key); };

    playNextButton.setButtonText(zh("下一首播放"));
    playNextButton.onClick = [this] { playNext(selectedIds()); };

    countLabel.setFont(juce::Font(12.0f));
    countLabel.setColour(juce::Label::textColourId, AmbrelColours::textDim);
    countLabel.setJustificationType(juce::Justification::centredRight);

    table.setRowHeight(kRowHeight);
    table.setMultipleSelectionEnabled(true);
    table.setColour(juce::ListBox::backgroundColourId, AmbrelColours::surface);
    auto& header = table.getHeader();
    header.setColour(juce::TableHeaderComponent::backgroundColourId, AmbrelColours::surfaceRaised);
    header.setColour(juce::TableHeaderComponent::textColourId, AmbrelColours::text);
    header.setColour(juce::TableHeaderComponent::outlineColourId, AmbrelColours::line);
    header.setColour(juce::TableHeaderComponent::highlightColourId, AmbrelColours::accentDim);
    // The header's own menu would let the user hide columns.
    header.setPopupMenuActive(false);
    const int flags = juce::TableHeaderComponent::defaultFlags;
    // The widths are the initial one and the smallest; -1 sets no largest. The stretching turned
    // on below then fits the columns to the table's width.
    header.addColumn(zh("标题"), titleColumn, 240, 80, -1, flags);
    header.addColumn(zh("艺人"), artistColumn, 150, 60, -1, flags);
    header.addColumn("BPM", bpmColumn, 64, 48, -1, flags);
    header.addColumn(zh("调性"), keyColumn, 52, 44, -1, flags);
    header.addColumn(zh("能量"), energyColumn, 52, 44, -1, flags);
    header.addColumn(zh("时长"), lengthColumn, 60, 48, -1, flags);
    header.addColumn(zh("分析"), analysedColumn, 86, 60, -1, flags);
    header.setStretchToFitActive(true);

    for (juce::Component* c : std::initializer_list<juce::Component*>{&searchBox, &playNextButton, &countLabel, &table})
        addAndMakeVisible(c);
    // Added hidden, since `ask` makes it visible and brings it to the front.
    addChildComponent(confirmation);
    updateCount();
    updateButtons();
}

// Takes the model away first, so that the table makes no calls into it while the members are being
// destroyed.
LibraryComponent::~LibraryComponent() { table.setModel(nullptr); }

void LibraryComponent::setTracks(const std::vector<TrackMeta>& tracks) {
    showChanged([&] {
        rows.clear();
        rows.reserve(tracks.size());
        for (const TrackMeta& t : tracks) {
            Row r;
            r.id = t.identity();
            // A track without a title is listed under its file name.
            r.title = juce::String::fromUTF8(t.title.empty() ? t.fileName.c_str() : t.title.c_str());
            r.artist = juce::String::fromUTF8(t.artist.c_str());
            r.bpm = t.bpm;
            r.camelot = juce::String::fromUTF8(t.camelot.c_str());
            r.energy = t.energy;
            r.duration = t.duration;
            r.measured = t.measured;
            r.missing = t.missing;
            rows.push_back(std::move(r));
        }
        // The search answers with indices into `rows`, so both have to be filled from the same
        // list in the same order before the table looks anything up again.
        search.setTracks(tracks);
    });
}

// Progress is asked for while a cell is painted, so a repaint is enough to show it. The measured
// flag is kept in `rows` and changes only through `setTracks`.
void LibraryComponent::refreshAnalysisState() { table.repaint(); }

void LibraryComponent::focusSearch() {
    searchBox.grabKeyboardFocus();
    searchBox.selectAll();
}

// The table remembers its selection by row number, so the ids are noted before `change` and looked
// up again after it. A selected track that a new sort moves from row 5 to row 2 is selected at row
// 2; one that the search now hides drops out of the selection.
void LibraryComponent::showChanged(const std::function<void()>& change) {
    const std::vector<std::string> before = selectedIds();
    const std::set<std::string> kept(before.begin(), before.end());
    change();
    table.updateContent();
    juce::SparseSet<int> reselected;
    const std::vector<int>& shown = search.rows();
    for (size_t row = 0; row < shown.size(); ++row)
        if (kept.count(rows[static_cast<size_t>(shown[row])].id) != 0)
            reselected.addRange({static_cast<int>(row), static_cast<int>(row) + 1});
    // This call does not reach `selectedRowsChanged`, so the button's state is brought up to date
    // by hand below.
    table.setSelectedRows(reselected, juce::dontSendNotification);
    // Index 0 of the set is its topmost row, so the view goes to the first selected track.
    if (!reselected.isEmpty()) table.scrollToEnsureRowIsOnscreen(reselected[0]);
    table.repaint();
    updateCount();
    updateButtons();
}

// Null for a row outside those shown, including the -1 JUCE passes when nothing is selected. The
// pointer points into `rows`, so it must not be kept across `setTracks`.
const LibraryComponent::Row* LibraryComponent::rowAt(int row) const {
    const std::vector<int>& shown = search.rows();
    if (row < 0 || row >= static_cast<int>(shown.size())) return nullptr;
    return &rows[static_cast<size_t>(shown[static_cast<size_t>(row)])];
}

std::vector<std::string> LibraryComponent::idsOf(const juce::SparseSet<int>& selected) const {
    const std::vector<int>& shown = search.rows();
    std::vector<int> indices;
    for (int i = 0; i < selected.size(); ++i) {
        const int row = selected[i];
        if (row >= 0 && row < static_cast<int>(shown.size())) indices.push_back(shown[static_cast<size_t>(row)]);
    }
    // Puts the ids in the library's order whatever the table is sorted by: selected rows that
    // stand for indices 7, 2 and 5 come out as 2, 5, 7. `shownIds` keeps the screen order instead.
    std::sort(indices.begin(), indices.end());
    std::vector<std::string> ids;
    ids.reserve(indices.size());
    for (const int index : indices) ids.push_back(rows[static_cast<size_t>(index)].id);
    return ids;
}

std::vector<std::string> LibraryComponent::shownIds() const {
    std::vector<std::string> ids;
    for (const int index : search.rows()) ids.push_back(rows[static_cast<size_t>(index)].id);
    return ids;
}

std::vector<std::string> LibraryComponent::selectedIds() const { return idsOf(table.getSelectedRows()); }

juce::String LibraryComponent::getCellText(int row, int columnId) const {
    const Row* track = rowAt(row);
    if (track == nullptr) return {};
    const bool measured = track->measured;
    switch (columnId) {
        case titleColumn: return track->title;
        case artistColumn: return track->artist;
        case bpmColumn: return measured && track->bpm > 0.0 ? juce::String(track->bpm, 1) : unknown();
        case keyColumn: return track->camelot.isNotEmpty() ? track->camelot : unknown();
        // An energy of zero is a value to show, whereas a tempo or length of zero gives the dash.
        case energyColumn: return measured && track->energy >= 0.0 ? juce::String(track->energy, 1) : unknown();
        case lengthColumn: return track->duration > 0.0 ? minutesAndSeconds(track->duration) : unknown();
        case analysedColumn: {
            if (track->missing) return zh("缺失");
            // A negative progress, or no callback at all, means that the track is not being
            // analysed. Progress is tested before the measured flag, so a track measured earlier
            // still shows its percentage: 0.42 reads as 42%.
            const double progress = analysisProgress ? analysisProgress(track->id) : -1.0;
            if (progress >= 0.0) return zh("分析中 ") + juce::String(juce::roundToInt(progress * 100.0)) + "%";
            return measured ? zh("已分析") : zh("未分析");
        }
        default: return {};
    }
}

void LibraryComponent::updateCount() {
    const int total = search.trackCount();
    const int shown = static_cast<int>(search.rows().size());
    // The text in the box picks the wording, not the number of matches, so a query that matches
    // all of 50 tracks still reads 50 / 50.
    const juce::String text = searchBox.isEmpty()
                                  ? juce::String(total) + zh(" 首")
                                  : zh("显示 ") + juce::String(shown) + " / " + juce::String(total) + zh(" 首");
    countLabel.setText(text, juce::dontSendNotification);
}

void LibraryComponent::updateButtons() { playNextButton.setEnabled(table.getNumSelectedRows() > 0); }

void LibraryComponent::resized() {
    auto area = getLocalBounds().reduced(8);
    auto bar = area.removeFromTop(kBarHeight);
    area.removeFromTop(6);
    playNextButton.setBounds(bar.removeFromRight(100));
    bar.removeFromRight(8);
    countLabel.setBounds(bar.removeFromRight(120));
    bar.removeFromRight(8);
    searchBox.setBounds(bar);
    table.setBounds(area);
    // Covers the margins as well, so the whole view is dimmed and kept from clicks during a
    // question.
    confirmation.setBounds(getLocalBounds());
}

void LibraryComponent::paint(juce::Graphics& g) { g.fillAll(AmbrelColours::background); }

bool LibraryComponent::keyPressed(const juce::KeyPress& key) {
    const auto mods = key.getModifiers();
    // The command key is Ctrl outside macOS. Alt is ruled out because AltGr arrives as Ctrl with
    // Alt on Windows, and lower-casing the code accepts either case of the letter.
    if (mods.isCommandDown() && !mods.isAltDown() && juce::CharacterFunctions::toLowerCase(key.getKeyCode()) == 'f') {
        focusSearch();
        return true;
    }
    return false;
}

// Gets the keys typed in the search box; true means the key has been dealt with here, false leaves
// it to the box. The search shortcut is tried first, so that it selects the text again while the
// box has the focus.
bool LibraryComponent::searchBoxKey(const juce::KeyPress& key) {
    if (keyPressed(key)) return true;
    // These keys go to the table, so the user can move through the results without leaving the
    // box.
    for (const int code :
         {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::pageUpKey, juce::KeyPress::pageDownKey})
        if (key.isKeyCode(code)) return table.keyPressed(key);
    if (key.isKeyCode(juce::KeyPress::returnKey)) {
        std::vector<std::string> ids = selectedIds();
        // With nothing selected, Return queues the first result. The row count is checked first,
        // which keeps `rowAt(0)` from being null.
        if (ids.empty() && getNumRows() > 0) ids.push_back(rowAt(0)->id);
        addToQueue(std::move(ids));
        return true;
    }
    if (key.isKeyCode(juce::KeyPress::escapeKey) && !searchBox.isEmpty()) {
        // The box is emptied before `showChanged`, whose count text depends on it, and the query
        // is reset explicitly because `clear` does not run `onTextChange`.
        searchBox.clear();
        showChanged([this] { search.setQuery({}); });
        return true;
    }
    return false;
}

void LibraryComponent::addToQueue(std::vector<std::string> ids) {
    if (!ids.empty() && onAddToQueue) onAddToQueue(std::move(ids));
}

void LibraryComponent::playNext(std::vector<std::string> ids) {
    if (!ids.empty() && onPlayNext) onPlayNext(std::move(ids));
}

// Nothing is deleted here: the ids reach `onDelete` only from a confirmed answer, which may come
// long after this call has returned.
void LibraryComponent::confirmDelete(std::vector<std::string> ids) {
    if (ids.empty()) return;
    const juce::String question = zh("从曲库删除 ") + juce::String(static_cast<int>(ids.size())) + zh(" 首曲目？");
    // The tracks asked about are the ones removed, whatever is selected by
    // the time the user answers.
    auto answer = [safe = juce::Component::SafePointer<LibraryComponent>(this), ids](bool confirmed) {
        // This component may be gone by the time the answer comes. The safe pointer is then null
        // and nothing is called.
        if (confirmed && safe != nullptr && safe->onDelete) safe->onDelete(ids);
    };
    // A callback set from outside takes over the asking completely; the built-in overlay is used
    // only without one.
    if (askToConfirm)
        askToConfirm(question, std::move(answer));
    else
        confirmation.ask(question, zh("删除"), zh("取消"), std::move(answer));
}

// Each item holds its own copy of the ids, so it acts on the selection as it was when the menu was
// built, even if that changes while the menu is open. Without a selection the items are shown
// disabled.
juce::PopupMenu LibraryComponent::createContextMenu() {
    const std::vector<std::string> ids = selectedIds();
    const bool any = !ids.empty();
    juce::PopupMenu menu;
    menu.addItem(zh("加入队列"), any, false, [this, ids] { addToQueue(ids); });
    menu.addItem(zh("下一首播放"), any, false, [this, ids] { playNext(ids); });
    menu.addSeparator();
    menu.addItem(zh("从曲库删除…"), any, false, [this, ids] { confirmDelete(ids); });
    return menu;
}

int LibraryComponent::getNumRows() { return static_cast<int>(search.rows().size()); }

void LibraryComponent::paintRowBackground(juce::Graphics& g, int, int, int, bool selected) {
    if (selected) g.fillAll(AmbrelColours::surfaceRaised);
}

void LibraryComponent::paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool) {
    const Row* track = rowAt(row);
    if (track == nullptr) return;
    juce::Colour colour = track->missing ? AmbrelColours::warn : AmbrelColours::text;
    // Follows the order of tests in `getCellText`, so the colour and the word agree: missing,
    // being analysed, measured, then neither.
    if (columnId == analysedColumn && !track->missing) {
        const double progress = analysisProgress ? analysisProgress(track->id) : -1.0;
        colour = progress >= 0.0   ? AmbrelColours::accent
                 : track->measured ? AmbrelColours::good
                                   : AmbrelColours::textDim;
    } else if (columnId != titleColumn && !track->missing) {
        colour = AmbrelColours::textDim;
    }
    g.setColour(colour);
    g.setFont(juce::Font(columnId == titleColumn ? 14.0f : 13.0f));
    const bool number = columnId == bpmColumn || columnId == energyColumn || columnId == lengthColumn;
    // Leaves 6 pixels on each side; the lower limit keeps a very narrow column from giving a
    // negative width.
    g.drawText(getCellText(row, columnId), juce::Rectangle<int>(6, 0, juce::jmax(0, width - 12), height),
               number ? juce::Justification::centredRight : juce::Justification::centredLeft, true);
}

void LibraryComponent::cellClicked(int, int, const juce::MouseEvent& event) {
    // The click has already selected the row, or kept the selection it is in.
    if (event.mods.isPopupMenu())
        createContextMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&table).withMousePosition());
}

// Queues the whole selection, not just the row under the pointer. That row is used only when
// nothing is selected.
void LibraryComponent::cellDoubleClicked(int row, int, const juce::MouseEvent&) {
    std::vector<std::string> ids = selectedIds();
    if (ids.empty())
        if (const Row* track = rowAt(row)) ids.push_back(track->id);
    addToQueue(std::move(ids));
}

void LibraryComponent::backgroundClicked(const juce::MouseEvent&) { table.deselectAllRows(); }

void LibraryComponent::sortOrderChanged(int newSortColumnId, bool isForwards) {
    showChanged([&] { search.setSort({columnFor(newSortColumnId), isForwards}); });
}

void LibraryComponent::selectedRowsChanged(int lastRowSelected) {
    updateButtons();
    if (!onTrackSelected) return;
    const Row* track = rowAt(lastRowSelected);
    // Sends an empty id when the last row is out of range or no longer selected, so the listener
    // can tell that there is no track to show.
    onTrackSelected(track != nullptr && table.isRowSelected(lastRowSelected) ? track->id : std::string());
}

void LibraryComponent::deleteKeyPressed(int) { deleteSelected(); }

void LibraryComponent::deleteSelected() { confirmDelete(selectedIds()); }

void LibraryComponent::returnKeyPressed(int) { addToQueue(selectedIds()); }

juce::var LibraryComponent::getDragSourceDescription(const juce::SparseSet<int>& dragged) {
    const std::vector<std::string> ids = idsOf(dragged);
    // An empty description tells the table not to start a drag.
    if (ids.empty()) return {};
    juce::Array<juce::var> list;
    for (const std::string& id : ids) list.add(juce::String::fromUTF8(id.c_str()));
    auto* description = new juce::DynamicObject();
    description->setProperty(kDragIdsProperty, list);
    // The var shares ownership of the object by reference count, so it is freed with the last copy
    // and needs no delete.
    return juce::var(description);
}

}  // namespace quorvel
