/*
 * Checks the queue list as the user meets it: what a row paints, and which callbacks clicks,
 * selections, file drops and row drags lead to. A shared fixture gives each test a fresh component
 * with four rows in different states, laid out so that a row's pixel position follows from a few
 * constants. Painting is checked either by drawing one row into an image and comparing it with a
 * reference drawn here, or by rendering the component and probing single pixels. Input goes
 * straight into the component's JUCE handlers, and lambdas set as callbacks record what comes out.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "app/support/view_test_support.h"
#include "ui/theme/AmbrelColours.h"
#include "ui/theme/AmbrelLookAndFeel.h"
#include "ui/theme/Zh.h"
#include "ui/views/QueueComponent.h"

using quorvel::AmbrelColours;
using Row = quorvel::QueueComponent::Row;
namespace qt = quorvel::test;
using quorvel::zh;

namespace {

constexpr int kWidth = 400, kHeight = 300;
// The list works out at 384 by 248 px, room for eight whole rows, so the fixture's four are in
// view without scrolling.
constexpr int kRowHeight = 28;
// The list sits inside the 8 px margin, above the 30 px button row and its gap.
const juce::Rectangle<int> kList(8, 8, kWidth - 16, kHeight - 16 - 36);

// The id is built from the title, so "Alpha" becomes "/music/Alpha.wav"; the progress test looks
// tracks up by such ids.
Row track(const char* title) {
    Row t;
    t.id = std::string("/music/") + title + ".wav";
    t.title = title;
    return t;
}

Row measured(const char* title, double bpm, const char* camelot) {
    Row t = track(title);
    t.measured = true;
    t.bpm = bpm;
    t.camelot = camelot;
    return t;
}

// Also carries a tempo and a key, so a test that expects the missing notice shows that it wins
// over known measurements.
Row missing(const char* title) {
    Row t = measured(title, 120.0, "8A");
    t.missing = true;
    return t;
}

// Rows 0 to 3 are unmeasured, missing, measured and measured; the tests refer to them by these
// indices. `rows` is kept so that a test can extend it and hand it to setRows again.
class QueueView : public ::testing::Test {
protected:
    QueueView() {
        rows = {track("Alpha"), missing("Bravo"), measured("Charlie", 124.5, "5A"), measured("Delta", 98.0, "11B")};
        queue.setLookAndFeel(&lookAndFeel);
        queue.setBounds(0, 0, kWidth, kHeight);
        queue.setVisible(true);
        queue.setRows(rows);
    }
    // JUCE expects a LookAndFeel to be out of use before it is destroyed, so the queue lets go of
    // it first.
    ~QueueView() override { queue.setLookAndFeel(nullptr); }

    // In the queue's coordinates, not the list's: row 2 gives y = 8 + 2 * 28 + 14 = 78, where 14
    // is half a row.
    static juce::Point<int> rowCentre(int row) { return {kList.getX() + 60, kList.getY() + row * kRowHeight + 14}; }

    // Declared before the queue: members are destroyed in reverse order, so the look outlives the
    // component that draws with it.
    quorvel::AmbrelLookAndFeel lookAndFeel;
    std::vector<Row> rows;
    quorvel::QueueComponent queue;
};

// One row as it should look: number and title on the left, what is known of
// tempo and key on the right, the bar of the track heard at the left edge.
juce::Image expectedRow(int width, bool selected, bool bar, const juce::String& left, juce::Colour leftColour,
                        const juce::String& right) {
    // Starts transparent and stays so where nothing is drawn, because an unselected row leaves its
    // background to the list. Positions, fonts and colours must match paintListBoxItem to the
    // pixel, so a change of look there has to be repeated here.
    juce::Image image(juce::Image::ARGB, width, kRowHeight, true);
    juce::Graphics g(image);
    if (selected) g.fillAll(AmbrelColours::surfaceRaised);
    if (bar) {
        g.setColour(AmbrelColours::accent);
        g.fillRect(0, 0, 3, kRowHeight);
    }
    g.setColour(leftColour);
    g.setFont(juce::Font(14.0f));
    // In a 384 px row the title gets x 8 to 262 and the tempo field 262 to 376: they meet without
    // overlapping and leave 8 px at the right.
    g.drawText(left, 8, 0, width - 130, kRowHeight, juce::Justification::centredLeft, true);
    g.setColour(AmbrelColours::textDim);
    g.setFont(juce::Font(12.0f));
    g.drawText(right, width - 122, 0, 114, kRowHeight, juce::Justification::centredRight, true);
    return image;
}

// Exact, with no tolerance for anti-aliasing. Sizes are compared first, so the loops stay inside
// both images.
bool sameImage(const juce::Image& a, const juce::Image& b) {
    if (a.getBounds() != b.getBounds()) return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
    return true;
}

// Row numbers are shown from 1 while indices start at 0, and tempo has two decimals (98.0 reads
// 98.00). A missing track keeps its warning colour even as the current row, where a present one
// turns to the accent colour; the bar is drawn for both.
TEST_F(QueueView, RowsShowNumberTitleAndTempoOrWhyNot) {
    struct Case {
        int row;
        // -1 stands for no current row.
        int current;
        bool selected;
        juce::String left;
        juce::Colour leftColour;
        juce::String right;
    };
    const int width = kList.getWidth();
    for (const Case& c : {
             Case{0, -1, false, "1.  Alpha", AmbrelColours::text, zh("未测量")},
             Case{1, -1, false, "2.  Bravo", AmbrelColours::warn, zh("不在本机")},
             Case{2, -1, false, "3.  Charlie", AmbrelColours::text, zh("124.50  ·  5A")},
             Case{3, -1, true, "4.  Delta", AmbrelColours::text, zh("98.00  ·  11B")},
             Case{3, 3, false, "4.  Delta", AmbrelColours::accent, zh("98.00  ·  11B")},
             Case{1, 1, true, "2.  Bravo", AmbrelColours::warn, zh("不在本机")},
         }) {
        queue.setCurrentRow(c.current);
        juce::Image painted(juce::Image::ARGB, width, kRowHeight, true);
        {
            juce::Graphics g(painted);
            // Called directly, so the selection comes in as an argument and the list's own
            // selection plays no part.
            queue.paintListBoxItem(c.row, g, width, kRowHeight, c.selected);
        }
        EXPECT_TRUE(
            sameImage(painted, expectedRow(width, c.selected, c.row == c.current, c.left, c.leftColour, c.right)))
            << "row " << c.row << ", current " << c.current << ", selected " << c.selected;
    }

    juce::Image beyond(juce::Image::ARGB, width, kRowHeight, true);
    {
        juce::Graphics g(beyond);
        // Row 4 is one past the last. Even when passed as selected it must not get the raised
        // background.
        queue.paintListBoxItem(4, g, width, kRowHeight, true);
    }
    EXPECT_TRUE(sameImage(beyond, juce::Image(juce::Image::ARGB, width, kRowHeight, true))) << "no track, nothing";
}

// A track being analysed shows how far its analysis is instead of what is
// not known yet; the others are painted as before.
TEST_F(QueueView, ARowBeingAnalysedShowsItsProgress) {
    rows.push_back(track("Echo"));
    queue.setRows(rows);
    // From 0 up the value is the fraction done; a negative one means no analysis is under way. So
    // 0.424 reads 42%, 0.0 still counts as running and reads 0%, and Charlie's -1.0 leaves its
    // tempo and key in place.
    queue.analysisProgress = [](const std::string& id) {
        return id == "/music/Alpha.wav" ? 0.424 : id == "/music/Echo.wav" ? 0.0 : -1.0;
    };
    struct Case {
        int row;
        juce::String left, right;
    };
    const int width = kList.getWidth();
    for (const Case& c : {Case{0, "1.  Alpha", zh("分析中 42%")}, Case{4, "5.  Echo", zh("分析中 0%")},
                          Case{2, "3.  Charlie", zh("124.50  ·  5A")}}) {
        juce::Image painted(juce::Image::ARGB, width, kRowHeight, true);
        {
            juce::Graphics g(painted);
            queue.paintListBoxItem(c.row, g, width, kRowHeight, false);
        }
        EXPECT_TRUE(sameImage(painted, expectedRow(width, false, false, c.left, AmbrelColours::text, c.right)))
            << "row " << c.row;
    }
}

TEST_F(QueueView, OnlyTheRowHeardCarriesTheBarAndOnlyTheSelectedOneIsRaised) {
    // Going from 2 to 0 to -1 shows that the bar leaves its former row and can vanish altogether.
    for (const int current : {2, 0, -1}) {
        queue.setCurrentRow(current);
        EXPECT_EQ(queue.getCurrentRow(), current);
        queue.setSelectedRow(1);
        const juce::Image image = qt::render(queue);
        for (int row = 0; row < 4; ++row) {
            // x is 9, inside the 3 px bar that starts at the list's left edge, x 8.
            const juce::Point<int> edge(kList.getX() + 1, rowCentre(row).y);
            EXPECT_EQ(image.getPixelAt(edge.x, edge.y) == AmbrelColours::accent, row == current)
                << "row " << row << " with current " << current;
            // Clear of both bar and text: 5 px into the row, past the bar's 3 px and short of the
            // title at 8, and 2 px below the row's top.
            const juce::Colour background = image.getPixelAt(kList.getX() + 5, rowCentre(row).y - 12);
            EXPECT_EQ(background, row == 1 ? AmbrelColours::surfaceRaised : AmbrelColours::surface) << "row " << row;
        }
    }
}

TEST_F(QueueView, ButtonsCallOnlyTheirOwnCallback) {
    ASSERT_TRUE(qt::clickButton(queue.getAddButton())) << "without handlers a click does nothing";
    ASSERT_TRUE(qt::clickButton(queue.getSeedButton()));

    int adds = 0, seeds = 0;
    // Empty until the callback runs, which tells a call with zero files from no call.
    std::optional<int> filesAsked;
    queue.onAddFiles = [&](const juce::Array<juce::File>& files) {
        ++adds;
        filesAsked = files.size();
    };
    queue.onImportSeed = [&] { ++seeds; };
    // Running totals over the three clicks, so a button that also set off the other's callback
    // would break the comparison.
    struct Case {
        juce::Button* button;
        int adds;
        int seeds;
    };
    for (const Case& c :
         {Case{&queue.getAddButton(), 1, 0}, Case{&queue.getSeedButton(), 1, 1}, Case{&queue.getAddButton(), 2, 1}}) {
        ASSERT_TRUE(qt::clickButton(*c.button));
        EXPECT_EQ(adds, c.adds) << c.button->getButtonText();
        EXPECT_EQ(seeds, c.seeds) << c.button->getButtonText();
    }
    EXPECT_EQ(filesAsked, 0) << "the add button leaves choosing files to the controller";
}

TEST_F(QueueView, ClickingOrSelectingARowReportsIt) {
    std::vector<int> reported;
    queue.onTrackSelected = [&](int row) { reported.push_back(row); };

    for (const int row : {2, 0, 3}) {
        const juce::Point<int> at = rowCentre(row);
        // Finds the innermost component at that point, which must be a row and not the list
        // itself; the event then needs the position in that row's own coordinates.
        juce::Component* rowComponent = queue.getComponentAt(at);
        ASSERT_NE(rowComponent, nullptr);
        ASSERT_NE(rowComponent, &queue.getList()) << "a row is under the pointer";
        const juce::MouseEvent click =
            qt::mouseEventAt(*rowComponent, rowComponent->getLocalPoint(&queue, at).toFloat());
        rowComponent->mouseDown(click);
        rowComponent->mouseUp(click);
        EXPECT_EQ(queue.getList().getSelectedRow(), row);
    }
    queue.setSelectedRow(1);
    queue.setSelectedRow(-1);
    // One entry per change, in order: three clicks, then two selections made in code, with -1 for
    // a cleared one. A click reported on both press and release would break the match.
    EXPECT_EQ(reported, (std::vector<int>{2, 0, 3, 1, -1}));
}

TEST_F(QueueView, DroppedFilesAreHandedOnAsDropped) {
    EXPECT_FALSE(queue.isInterestedInFileDrag({}));
    const juce::StringArray paths{"/music/new.flac", "/music/albums"};
    EXPECT_TRUE(queue.isInterestedInFileDrag(paths));

    // Halfway down the list, at y 132. The last row ends at y 120, so an accent pixel here can be
    // the outline but not a row's bar.
    const juce::Point<int> outline(kList.getX(), kList.getCentreY());
    EXPECT_NE(qt::render(queue).getPixelAt(outline.x, outline.y), AmbrelColours::accent);
    queue.fileDragEnter(paths, 50, 50);
    EXPECT_EQ(qt::render(queue).getPixelAt(outline.x, outline.y), AmbrelColours::accent) << "the drop target shows";
    queue.fileDragExit(paths);
    EXPECT_NE(qt::render(queue).getPixelAt(outline.x, outline.y), AmbrelColours::accent);

    queue.filesDropped(paths, 50, 50);  // no handler: nothing happens
    std::optional<juce::StringArray> dropped;
    queue.onFilesDropped = [&](const juce::StringArray& p) { dropped = p; };
    // Entered again so that the outline is showing when the drop comes. No exit follows, so the
    // drop itself has to clear it.
    queue.fileDragEnter(paths, 50, 50);
    queue.filesDropped(paths, 50, 50);
    EXPECT_EQ(dropped, paths);
    EXPECT_NE(qt::render(queue).getPixelAt(outline.x, outline.y), AmbrelColours::accent) << "gone after the drop";
}

// Builds what JUCE hands to a drag target. The position is in the queue's coordinates, so callers
// aiming at a row add the list's own position.
juce::DragAndDropTarget::SourceDetails rowDrag(juce::Component* source, const juce::String& description,
                                               juce::Point<int> at) {
    return {description, source, at};
}

// The target is the index after the row has been taken out. Row 0 dropped at y 76, past row 2's
// middle at 70, lands in gap 3, which becomes index 2 once row 0 is gone. Gaps 0 and 1 beside row
// 0 are its own place, so nothing is called. Upward moves need no shift: row 3 at y 2 goes to 0. y
// 200 is below the rows and is held to gap 4, so row 1 ends at 3.
TEST_F(QueueView, DroppingADraggedRowMovesItToTheGapNearestThePointer) {
    std::optional<std::pair<int, int>> moved;
    queue.onMoveTrack = [&](int from, int to) { moved = {from, to}; };
    struct Case {
        int from;
        int y;  // in the list
        std::optional<std::pair<int, int>> move;
    };
    for (const Case& c : {
             Case{0, 2 * kRowHeight + 20, std::pair{0, 2}},  // lower half of row 2: after it
             Case{0, 2 * kRowHeight + 4, std::pair{0, 1}},   // upper half of row 2: before it
             Case{0, 20, std::nullopt},                      // just below itself
             Case{0, 4, std::nullopt},                       // just above itself
             Case{3, 2, std::pair{3, 0}},                    // to the top
             Case{1, 200, std::pair{1, 3}},                  // below the last row
             Case{2, kRowHeight + 4, std::pair{2, 1}},
         }) {
        // Without the reset, a case that expects no move would see the pair left by the one
        // before.
        moved.reset();
        const auto details = rowDrag(&queue.getList(), "queue-row:" + juce::String(c.from),
                                     kList.getPosition() + juce::Point<int>(50, c.y));
        ASSERT_TRUE(queue.isInterestedInDragSource(details)) << c.from;
        queue.itemDropped(details);
        EXPECT_EQ(moved, c.move) << "row " << c.from << " dropped at y " << c.y;
    }
}

// A drag counts when its source is this queue's list and its text is "queue-row:" plus the index
// of an existing row. With four rows, 9 is out of range; trailing text after the digits is refused
// too.
TEST_F(QueueView, OnlyRowsOfThisListAreTaken) {
    juce::ListBox otherList;
    struct Case {
        juce::Component* source;
        juce::String description;
    };
    for (const Case& c :
         {Case{&otherList, "queue-row:1"}, Case{nullptr, "queue-row:1"}, Case{&queue.getList(), "queue-row:9"},
          Case{&queue.getList(), "queue-row:-1"}, Case{&queue.getList(), "queue-row:"},
          Case{&queue.getList(), "queue-row:1x"}, Case{&queue.getList(), "song.wav"}}) {
        EXPECT_FALSE(queue.isInterestedInDragSource(rowDrag(c.source, c.description, {50, 50}))) << c.description;
    }
    // A void description tells JUCE's list box to start no drag.
    EXPECT_EQ(queue.getDragSourceDescription(juce::SparseSet<int>()), juce::var());
    juce::SparseSet<int> second;
    // The range is half-open, so it holds row 1 alone.
    second.addRange({1, 2});
    EXPECT_EQ(queue.getDragSourceDescription(second).toString(), "queue-row:1");
}

TEST_F(QueueView, DraggingARowShowsWhereItWouldLand) {
    const auto over = [&](int y) {
        return rowDrag(&queue.getList(), "queue-row:0", kList.getPosition() + juce::Point<int>(50, y));
    };
    const int gapY = kList.getY() + 3 * kRowHeight;  // between rows 2 and 3
    EXPECT_NE(qt::render(queue).getPixelAt(kList.getX() + 100, gapY), AmbrelColours::accent);
    // y 78 is in the lower half of row 2, so the line belongs at gap 3, which is y 92 in the
    // queue.
    queue.itemDragMove(over(3 * kRowHeight - 6));
    EXPECT_EQ(qt::render(queue).getPixelAt(kList.getX() + 100, gapY), AmbrelColours::accent);
    // The top of row 1 is gap 1, right below the dragged row 0. The line shows there although a
    // drop would move nothing.
    queue.itemDragMove(over(kRowHeight));
    const juce::Image moved = qt::render(queue);
    EXPECT_NE(moved.getPixelAt(kList.getX() + 100, gapY), AmbrelColours::accent) << "the line follows the pointer";
    EXPECT_EQ(moved.getPixelAt(kList.getX() + 100, kList.getY() + kRowHeight), AmbrelColours::accent);
    queue.itemDragExit(over(kRowHeight));
    EXPECT_NE(qt::render(queue).getPixelAt(kList.getX() + 100, kList.getY() + kRowHeight), AmbrelColours::accent);
}

}  // namespace
