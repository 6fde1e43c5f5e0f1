// The library table: what typing, sorting and selecting show, and which
// tracks each way of handing them on names. The rows a table shows are a
// filtered, sorted view of the library, so every callback is checked
// against the tracks, not the row numbers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/catalogue/library_track.h"
#include "app/support/view_test_support.h"
#include "ui/theme/AmbrelColours.h"
#include "ui/theme/AmbrelLookAndFeel.h"
#include "ui/theme/Zh.h"
#include "ui/views/LibraryComponent.h"

using quorvel::AmbrelColours;
using quorvel::LibraryComponent;
using quorvel::TrackMeta;
namespace qt = quorvel::test;
using quorvel::zh;
using Ids = std::vector<std::string>;

namespace {

constexpr int kWidth = 760, kHeight = 400;

using quorvel::test::libraryTrack;

// In library order, which the expected id lists follow whatever the table's sort. The odd entries
// are deliberate: 0 BPM, an empty key, energy -1 and length 0 stand for unknown values and show as
// dashes, and the two tracks created with a final false have no finished analysis. Tests refer to
// these positions, so inserting or moving a track changes the rows they expect.
std::vector<TrackMeta> library() {
    std::vector<TrackMeta> tracks = {
        libraryTrack("Midnight City", "M83", "01 Midnight City.flac", 105, "4A", 7.2, 243.4),  // 0
        libraryTrack("夜空中最亮的星", "逃跑计划", "yekong.mp3", 0, "", -1, 252, false),       // 1
        libraryTrack("City Lights", "Łukasz", "lights.flac", 122, "9A", 6, 300),               // 2
        libraryTrack("Strobe", "deadmau5", "strobe (extended).flac", 128, "1B", 5, 634),       // 3
        libraryTrack("Sunset City", "Moby", "sunset.wav", 90, "12B", 3, 61),                   // 4
        libraryTrack("", "", "cloud take.flac", 0, "", -1, 0, false),                          // 5
    };
    // Strobe keeps its BPM, key and energy, so the tests can see that being missing wins in the
    // analysis column while the other cells still show their values.
    tracks[3].missing = true;
    tracks[5].id.clear();  // a placeholder from the cloud: known by its file name
    return tracks;
}

// An id is "/music/" plus the file name, except kCloud: its track has no id, so callbacks and
// selections name it by the bare file name.
const std::string kMidnight = "/music/01 Midnight City.flac", kYekong = "/music/yekong.mp3",
                  kLights = "/music/lights.flac", kStrobe = "/music/strobe (extended).flac",
                  kSunset = "/music/sunset.wav", kCloud = "cloud take.flac";
const Ids kAll = {kMidnight, kYekong, kLights, kStrobe, kSunset, kCloud};

// The view is never put on the desktop here, so keys and clicks are handed straight to the
// component under test and do not travel on to its parents. Each callback appends one list per
// call, so comparing the whole vector checks how often it fired as well as which tracks it named.
class LibraryView : public ::testing::Test {
protected:
    LibraryView() {
        view.setLookAndFeel(&lookAndFeel);
        // A new component has no size and is not visible. Without bounds there are no row
        // positions to find or render, and getComponentAt finds nothing in a hidden component.
        view.setBounds(0, 0, kWidth, kHeight);
        view.setVisible(true);
        view.setTracks(library());
        view.onAddToQueue = [this](Ids ids) { added.push_back(std::move(ids)); };
        view.onPlayNext = [this](Ids ids) { playedNext.push_back(std::move(ids)); };
        view.onDelete = [this](Ids ids) { deleted.push_back(std::move(ids)); };
    }
    // The destructor's body runs before the members are destroyed, so the view lets go of the look
    // and feel while both still exist.
    ~LibraryView() override { view.setLookAndFeel(nullptr); }

    // Replaces the whole query instead of adding to it. The text box reports its change through a
    // posted message, so the rows follow only once the messages are drained. A failed ASSERT
    // leaves this helper, not the test that called it.
    void type(const juce::String& text) {
        view.getSearchBox().setText(text, true);
        ASSERT_TRUE(qt::drainMessages());
    }
    // The header tells its listeners about a new sort asynchronously, so the order of the rows is
    // stale until the messages are drained.
    void sortBy(int column, bool forwards) {
        view.getTable().getHeader().setSortColumnId(column, forwards);
        ASSERT_TRUE(qt::drainMessages());
    }
    // Takes row numbers of the table as now sorted and filtered, not library positions, and
    // replaces the earlier selection. Ranges are half-open, so row 2 becomes {2, 3}. The set keeps
    // no order: {4, 2} selects the same as {2, 4}.
    void select(std::initializer_list<int> rows) {
        juce::SparseSet<int> set;
        for (const int row : rows) set.addRange({row, row + 1});
        view.getTable().setSelectedRows(set);
    }
    // The result tells whether the table itself used the key; false means that it would be left to
    // a parent.
    bool pressInTable(int keyCode) { return view.getTable().keyPressed(juce::KeyPress(keyCode)); }
    bool pressInSearchBox(const juce::KeyPress& key) { return view.getSearchBox().keyPressed(key); }

    // The row component under a row of the table, as a click finds it.
    juce::Component& rowComponent(int row) {
        // Row positions are relative to the table, while getComponentAt expects the view's
        // coordinates, so the table's own position is added first.
        auto& table = view.getTable();
        const auto at = table.getPosition() + table.getRowPosition(row, true).getCentre();
        juce::Component* hit = view.getComponentAt(at);
        EXPECT_NE(hit, nullptr);
        EXPECT_NE(hit, &table) << "a row is under the pointer";
        return *hit;
    }

    // Declared before the view, and so destroyed after it.
    quorvel::AmbrelLookAndFeel lookAndFeel;
    LibraryComponent view;
    std::vector<Ids> added, playedNext, deleted;
};

TEST_F(LibraryView, TypingFiltersTheRowsAndTheCountSaysHowMany) {
    struct Case {
        const char* query;
        Ids shown;
        juce::String count;
    };
    // The words of a query are matched separately and without regard to case: "CITY m83" finds one
    // word in the title and the other in the artist, and "łUKASZ" shows that this holds beyond
    // ASCII. All cases run on one view, so each query also has to undo the one before. The empty
    // query brings back all six rows and the shorter form of the count.
    for (const Case& c : {
             Case{"city", {kMidnight, kLights, kSunset}, zh("显示 3 / 6 首")},
             Case{"CITY m83", {kMidnight}, zh("显示 1 / 6 首")},
             Case{"extended", {kStrobe}, zh("显示 1 / 6 首")},  // its file name
             Case{"take", {kCloud}, zh("显示 1 / 6 首")},
             Case{"最亮", {kYekong}, zh("显示 1 / 6 首")},
             Case{"łUKASZ", {kLights}, zh("显示 1 / 6 首")},
             Case{"zzz", {}, zh("显示 0 / 6 首")},
             Case{"", kAll, zh("6 首")},
         }) {
        type(zh(c.query));
        EXPECT_EQ(view.shownIds(), c.shown) << c.query;
        EXPECT_EQ(view.getTable().getNumRows(), static_cast<int>(c.shown.size())) << c.query;
        EXPECT_EQ(view.getCountLabel().getText(), c.count) << c.query;
    }
}

TEST_F(LibraryView, CellsShowWhatIsKnownOfEachTrack) {
    // A negative progress means that no analysis is running, so the track's own state is shown.
    // 0.424 is cut to a whole percentage, 42%.
    view.analysisProgress = [](const std::string& id) { return id == kYekong ? 0.424 : -1.0; };
    using L = LibraryComponent;
    struct Case {
        int row;
        std::vector<juce::String> cells;  // title, artist, BPM, key, energy, length, analysed
    };
    // Nothing is sorted or filtered, so rows equal library positions. Lengths are whole minutes
    // and seconds: 243.4 s is 4 × 60 + 3.4 and shows as 4:03, 634 s as 10:34. A length of 0 shows
    // a dash, not 0:00.
    for (const Case& c : {
             Case{0, {"Midnight City", "M83", "105.0", "4A", "7.2", "4:03", zh("已分析")}},
             Case{1, {zh("夜空中最亮的星"), zh("逃跑计划"), zh("—"), zh("—"), zh("—"), "4:12", zh("分析中 42%")}},
             Case{3, {"Strobe", "deadmau5", "128.0", "1B", "5.0", "10:34", zh("缺失")}},
             Case{4, {"Sunset City", "Moby", "90.0", "12B", "3.0", "1:01", zh("已分析")}},
             Case{5, {"cloud take.flac", "", zh("—"), zh("—"), zh("—"), zh("—"), zh("未分析")}},
         }) {
        // Paired with the cells by index, so this order must match the order of the texts in each
        // case.
        const int columns[] = {L::titleColumn,  L::artistColumn, L::bpmColumn,     L::keyColumn,
                               L::energyColumn, L::lengthColumn, L::analysedColumn};
        for (size_t i = 0; i < c.cells.size(); ++i)
            EXPECT_EQ(view.getCellText(c.row, columns[i]), c.cells[i]) << "row " << c.row << " column " << columns[i];
    }
    EXPECT_EQ(view.getCellText(6, L::titleColumn), "") << "beyond the rows";

    const juce::StringArray headers = {zh("标题"), zh("艺人"), "BPM", zh("调性"), zh("能量"), zh("时长"), zh("分析")};
    auto& header = view.getTable().getHeader();
    // An ASSERT, because the loop below uses the size of the expected list to index the visible
    // columns.
    ASSERT_EQ(header.getNumColumns(true), headers.size());
    for (int i = 0; i < headers.size(); ++i)
        EXPECT_EQ(header.getColumnName(header.getColumnIdOfIndex(i, true)), headers[i]);
    EXPECT_EQ(view.getSearchBox().getTextToShowWhenEmpty(), zh("搜索标题、艺人或文件名"));
}

TEST_F(LibraryView, AHeaderClickSortsAndTheNextReverses) {
    using L = LibraryComponent;
    struct Case {
        int column;
        Ids first, second;
    };
    // The second order is not simply the first one backwards. Tracks without a BPM or key stay
    // last both ways, and ties keep library order: by analysis the groups swap ends, but Midnight,
    // Lights, Sunset stay in that sequence. Keys sort by number, since as text 12B would come
    // before 1B. Titles ignore case, which puts "cloud take.flac" between City Lights and Midnight
    // City.
    for (const Case& c : {
             Case{L::bpmColumn,
                  {kSunset, kMidnight, kLights, kStrobe, kYekong, kCloud},
                  {kStrobe, kLights, kMidnight, kSunset, kYekong, kCloud}},
             // Round the wheel, no key last either way.
             Case{L::keyColumn,
                  {kStrobe, kMidnight, kLights, kSunset, kYekong, kCloud},
                  {kSunset, kLights, kMidnight, kStrobe, kYekong, kCloud}},
             // The untitled track by the file name it shows.
             Case{L::titleColumn,
                  {kLights, kCloud, kMidnight, kStrobe, kSunset, kYekong},
                  {kYekong, kSunset, kStrobe, kMidnight, kCloud, kLights}},
             Case{L::analysedColumn,
                  {kMidnight, kLights, kSunset, kYekong, kCloud, kStrobe},
                  {kStrobe, kYekong, kCloud, kMidnight, kLights, kSunset}},
         }) {
        // Both clicks on a column come before the next column's, because a click on a column that
        // is not the sorted one starts forwards again.
        for (const Ids* expected : {&c.first, &c.second}) {
            view.getTable().getHeader().columnClicked(c.column, {});
            ASSERT_TRUE(qt::drainMessages());
            EXPECT_EQ(view.shownIds(), *expected) << "column " << c.column << (expected == &c.first ? "" : " again");
        }
    }
}

// Sorted by title backwards and filtered to the cities, the table's rows are
// Sunset City, Midnight City, City Lights.
TEST_F(LibraryView, EnterAndDoubleClickQueueTheTracksSelectedInLibraryOrder) {
    type("city");
    sortBy(LibraryComponent::titleColumn, false);
    ASSERT_EQ(view.shownIds(), (Ids{kSunset, kMidnight, kLights}));

    // Rows 0 and 2 are Sunset and Lights, but they are queued as Lights, Sunset: library positions
    // 2 and 4.
    select({0, 2});
    EXPECT_TRUE(pressInTable(juce::KeyPress::returnKey));
    // Enter in the search box queues the table's selection, here Midnight, and not the first row
    // shown.
    select({1});
    EXPECT_TRUE(pressInSearchBox(juce::KeyPress(juce::KeyPress::returnKey)));

    // A double click arrives as press, release and double click. Row 1 is still selected, so the
    // press has to move the selection to row 2 before the double click queues it. The three
    // entries in added show that the press and release queue nothing themselves.
    juce::Component& row = rowComponent(2);
    const juce::MouseEvent click = qt::mouseEventAt(row, {40.0f, 10.0f});
    row.mouseDown(click);
    row.mouseUp(click);
    row.mouseDoubleClick(click);
    EXPECT_EQ(view.selectedIds(), (Ids{kLights}));

    EXPECT_EQ(added, (std::vector<Ids>{{kLights, kSunset}, {kMidnight}, {kLights}}));
    EXPECT_TRUE(playedNext.empty());
    EXPECT_TRUE(deleted.empty());
}

TEST_F(LibraryView, TheSearchBoxPassesArrowsToTheTableAndEscapeClearsIt) {
    type("city");
    const juce::KeyPress down(juce::KeyPress::downKey), up(juce::KeyPress::upKey);
    struct Case {
        juce::KeyPress key;
        Ids selected;
    };
    // The rows are Midnight, Lights, Sunset. With nothing selected, Down takes the first row; at
    // either end a further press is still used up but leaves the selection where it is, without
    // wrapping round.
    for (const Case& c : {Case{down, {kMidnight}}, Case{down, {kLights}}, Case{down, {kSunset}}, Case{down, {kSunset}},
                          Case{up, {kLights}}, Case{up, {kMidnight}}, Case{up, {kMidnight}}}) {
        EXPECT_TRUE(pressInSearchBox(c.key));
        EXPECT_EQ(view.selectedIds(), c.selected);
    }
    EXPECT_EQ(view.getSearchBox().getText(), "city") << "the arrows never edit the query";

    // Enter with nothing selected queues the first row shown.
    view.getTable().deselectAllRows();
    // By BPM the first city is Sunset at 90, while in library order it would be Midnight, so the
    // result shows that Enter follows the rows as displayed.
    sortBy(LibraryComponent::bpmColumn, true);
    EXPECT_TRUE(pressInSearchBox(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(added, (std::vector<Ids>{{kSunset}}));

    EXPECT_TRUE(pressInSearchBox(juce::KeyPress(juce::KeyPress::escapeKey)));
    // The box is empty at once, but the rows and the count catch up only after the messages are
    // drained.
    EXPECT_EQ(view.getSearchBox().getText(), "");
    ASSERT_TRUE(qt::drainMessages());
    EXPECT_EQ(view.shownIds().size(), kAll.size());
    EXPECT_EQ(view.getCountLabel().getText(), zh("6 首"));
    EXPECT_FALSE(pressInSearchBox(juce::KeyPress(juce::KeyPress::escapeKey))) << "an empty box leaves Escape to others";
}

// Delete, and the menu's item, only ask; the tracks go once the user says
// so, and they are the tracks asked about even if the selection moved.
TEST_F(LibraryView, DeletingAsksFirstAndRemovesOnlyOnConfirm) {
    sortBy(LibraryComponent::titleColumn, true);  // Lights, cloud, Midnight, Strobe, Sunset, 夜空
    auto& confirmation = view.getConfirmation();

    // Rows 4 and 2 are Sunset and Midnight; deleted later names them in library order.
    select({4, 2});
    EXPECT_TRUE(pressInTable(juce::KeyPress::deleteKey));
    ASSERT_TRUE(confirmation.isAsking());
    EXPECT_TRUE(confirmation.isVisible());
    EXPECT_EQ(confirmation.getQuestion(), zh("从曲库删除 2 首曲目？"));
    EXPECT_EQ(confirmation.getGoAheadButton().getButtonText(), zh("删除"));
    EXPECT_EQ(confirmation.getBackOutButton().getButtonText(), zh("取消"));
    ASSERT_TRUE(qt::clickButton(confirmation.getBackOutButton()));
    EXPECT_FALSE(confirmation.isAsking());
    EXPECT_FALSE(confirmation.isVisible());

    // Nothing is selected anew after backing out: the same two rows must still be selected for the
    // key to ask again.
    EXPECT_TRUE(pressInTable(juce::KeyPress::backspaceKey));
    ASSERT_TRUE(confirmation.isAsking());
    EXPECT_TRUE(confirmation.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(confirmation.isAsking());

    EXPECT_TRUE(pressInTable(juce::KeyPress::deleteKey));
    // Moves the selection to City Lights while the question is open. The answer must still delete
    // Midnight and Sunset, and the single entry in deleted shows that the two refusals before
    // removed nothing.
    select({0});
    ASSERT_TRUE(qt::clickButton(confirmation.getGoAheadButton()));
    EXPECT_EQ(deleted, (std::vector<Ids>{{kMidnight, kSunset}}));
    EXPECT_FALSE(confirmation.isAsking());

    // The menu goes through whichever asker is set.
    std::vector<juce::String> asked;
    bool reply = false;
    // This asker answers at once, inside the call, whereas the built-in confirmation waits for a
    // button or key.
    view.askToConfirm = [&](const juce::String& question, std::function<void(bool)> answer) {
        asked.push_back(question);
        answer(reply);
    };
    select({5});
    // Both rounds ask, but only the second, answered with yes, adds to deleted.
    for (const bool yes : {false, true}) {
        reply = yes;
        // Held in a variable because the iterator refers to the menu and does not keep a copy.
        const juce::PopupMenu menu = view.createContextMenu();
        juce::PopupMenu::MenuItemIterator items(menu);
        while (items.next())
            if (items.getItem().text == zh("从曲库删除…")) items.getItem().action();
    }
    EXPECT_EQ(asked, (std::vector<juce::String>{zh("从曲库删除 1 首曲目？"), zh("从曲库删除 1 首曲目？")}));
    EXPECT_EQ(deleted, (std::vector<Ids>{{kMidnight, kSunset}, {kYekong}}));
    EXPECT_FALSE(confirmation.isAsking()) << "a replaced asker shows nothing of its own";
    EXPECT_TRUE(added.empty());
}

TEST_F(LibraryView, TheMenuAndThePlayNextButtonActOnTheSelection) {
    type("city");
    sortBy(LibraryComponent::bpmColumn, false);  // Lights 122, Midnight 105, Sunset 90

    // Builds a new menu on each call, so the enabled flags reflect the selection at that moment.
    // Separators are left out of the comparison.
    const auto menuItems = [&] {
        std::vector<std::pair<juce::String, bool>> items;
        const juce::PopupMenu menu = view.createContextMenu();
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
            if (!it.getItem().isSeparator) items.emplace_back(it.getItem().text, it.getItem().isEnabled);
        return items;
    };
    using Items = std::vector<std::pair<juce::String, bool>>;
    EXPECT_EQ(menuItems(), (Items{{zh("加入队列"), false}, {zh("下一首播放"), false}, {zh("从曲库删除…"), false}}));
    EXPECT_FALSE(view.getPlayNextButton().isEnabled()) << "nothing selected";

    // Rows 2 and 0 are Sunset and Lights, handed on below as Lights, Sunset.
    select({2, 0});
    EXPECT_EQ(menuItems(), (Items{{zh("加入队列"), true}, {zh("下一首播放"), true}, {zh("从曲库删除…"), true}}));
    EXPECT_TRUE(view.getPlayNextButton().isEnabled());
    EXPECT_EQ(view.getPlayNextButton().getButtonText(), zh("下一首播放"));
    ASSERT_TRUE(qt::clickButton(view.getPlayNextButton()));

    const juce::PopupMenu menu = view.createContextMenu();
    juce::PopupMenu::MenuItemIterator items(menu);
    while (items.next())
        if (items.getItem().action) items.getItem().action();  // queue, play next, and ask to delete

    // Two entries: one from the button and one from the menu item. The delete item has run as
    // well, but it has only opened the question.
    EXPECT_EQ(playedNext, (std::vector<Ids>{{kLights, kSunset}, {kLights, kSunset}}));
    EXPECT_EQ(added, (std::vector<Ids>{{kLights, kSunset}}));
    EXPECT_TRUE(deleted.empty());
    EXPECT_TRUE(view.getConfirmation().isAsking());
}

TEST_F(LibraryView, ADragCarriesTheTracksOfTheDraggedRows) {
    sortBy(LibraryComponent::keyColumn, true);  // Strobe 1B, Midnight 4A, Lights 9A, Sunset 12B, 夜空, cloud
    juce::SparseSet<int> rows;
    // Half-open, so rows 3, 4 and 5: Sunset, 夜空 and the cloud track. With Strobe from row 0 they
    // come out in library order, at positions 1, 3, 4 and 5. No row is selected here, so the
    // tracks come from the rows passed in.
    rows.addRange({3, 6});
    rows.addRange({0, 1});
    const juce::var description = view.getDragSourceDescription(rows);
    EXPECT_EQ(LibraryComponent::draggedTrackIds(description), (Ids{kYekong, kStrobe, kSunset, kCloud}));
    // As a drop target that knows nothing of this class reads it.
    const juce::var* ids = description.getDynamicObject()->getProperties().getVarPointer("libraryTrackIds");
    ASSERT_NE(ids, nullptr);
    ASSERT_TRUE(ids->isArray());
    EXPECT_EQ(ids->size(), 4);
    EXPECT_EQ((*ids)[0].toString(), juce::String(kYekong));

    // A void description tells JUCE's list box not to start a drag.
    EXPECT_TRUE(view.getDragSourceDescription(juce::SparseSet<int>()).isVoid());
    // Descriptions from other drags: a string, nothing at all, and an object without the property.
    // Each must read as no tracks.
    for (const juce::var& other : {juce::var("queue-row:1"), juce::var(), juce::var(new juce::DynamicObject())})
        EXPECT_TRUE(LibraryComponent::draggedTrackIds(other).empty());
}

TEST_F(LibraryView, TheSelectionStaysWithItsTracksAcrossANewLibraryASearchAndASort) {
    select({0, 3, 4});  // Midnight, Strobe, Sunset
    std::vector<TrackMeta> tracks = library();
    // Erased before the insertion below, which would shift Strobe to position 4.
    tracks.erase(tracks.begin() + 3);  // Strobe goes
    tracks.insert(tracks.begin(), libraryTrack("City of Stars", "Ryan", "stars.flac", 110, "2A", 4, 200));
    view.setTracks(tracks);
    EXPECT_EQ(view.selectedIds(), (Ids{kMidnight, kSunset}));
    // The table's own selected rows are checked besides the ids, since a row number left over from
    // the old library would now point at another track. Sunset stays at row 4 because one track
    // above it went and one came.
    EXPECT_EQ(view.getTable().getSelectedRows().size(), 2);
    EXPECT_TRUE(view.getTable().isRowSelected(1)) << "Midnight City moved down a row";
    EXPECT_TRUE(view.getTable().isRowSelected(4));

    sortBy(LibraryComponent::bpmColumn, true);  // Sunset 90, Midnight 105, Stars 110, Lights 122, ...
    EXPECT_TRUE(view.getTable().isRowSelected(0));
    EXPECT_TRUE(view.getTable().isRowSelected(1));
    // The rows now run Sunset, Midnight, but the ids still come in library order.
    EXPECT_EQ(view.selectedIds(), (Ids{kMidnight, kSunset}));

    // Sunset is filtered out, so it is no longer named and a callback cannot act on a track that
    // is not shown.
    type("midnight");
    EXPECT_EQ(view.selectedIds(), (Ids{kMidnight}));
    EXPECT_TRUE(view.getTable().isRowSelected(0));
    EXPECT_TRUE(view.getPlayNextButton().isEnabled());
    // Only 夜空中最亮的星 matches, and it was never selected, so the button is disabled although a row is
    // shown.
    type("星");
    EXPECT_TRUE(view.selectedIds().empty());
    EXPECT_FALSE(view.getPlayNextButton().isEnabled());
}

// Ctrl+F is the component's own key, whichever of its children passed it on.
TEST_F(LibraryView, CtrlFIsTakenFromTheSearchBoxTheTableAndTheComponent) {
    // commandModifier is Ctrl on Linux and Windows and Cmd on macOS.
    const juce::KeyPress ctrlF('f', juce::ModifierKeys::commandModifier, 0);
    EXPECT_TRUE(pressInSearchBox(ctrlF));
    EXPECT_EQ(view.getSearchBox().getText(), "") << "not typed into the box";
    EXPECT_FALSE(view.getTable().keyPressed(ctrlF)) << "the table leaves it to its parent";
    EXPECT_TRUE(view.keyPressed(ctrlF));
    EXPECT_FALSE(view.keyPressed(juce::KeyPress('f'))) << "a plain f is not";
}

TEST_F(LibraryView, SelectedRowsAreRaisedAndTheConfirmationDimsTheView) {
    select({1});
    const juce::Image image = qt::render(view);
    auto& table = view.getTable();
    for (int row = 0; row < 3; ++row) {
        // Translated from the table's coordinates to the view's, since the image is of the whole
        // view. Rows 0 and 2 serve as the unselected neighbours of row 1.
        const auto r = table.getRowPosition(row, true).translated(table.getX(), table.getY());
        EXPECT_EQ(image.getPixelAt(r.getRight() - 3, r.getY() + 2),
                  row == 1 ? AmbrelColours::surfaceRaised : AmbrelColours::surface)
            << "row " << row;
    }
    // Row 1 is still selected, which gives Delete something to ask about. The first image had to
    // be rendered before this, as it is the undimmed one compared at the end.
    EXPECT_TRUE(pressInTable(juce::KeyPress::deleteKey));
    const juce::Image asking = qt::render(view);
    const auto panel = view.getConfirmation().panelBounds();
    // The panel keeps its full colour, so the dimming lies beneath it and not over it.
    EXPECT_EQ(asking.getPixelAt(panel.getX() + 10, panel.getCentreY()), AmbrelColours::surfaceRaised);
    EXPECT_NE(asking.getPixelAt(4, 4), image.getPixelAt(4, 4)) << "the view under the question is dimmed";
}

}  // namespace
