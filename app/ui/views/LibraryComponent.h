#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/LibrarySearch.h"
#include "catalogue/TrackMeta.h"
#include "ui/views/ConfirmOverlay.h"
#include "ui/views/SearchField.h"

namespace quorvel {

// The library as a table, to find a track among thousands: a search box
// that filters as the user types (every word in the title, artist or file
// name), headers that sort on a click and reverse on the next, and the ways
// to hand tracks on: Enter or a double-click queues them, the "下一首播放"
// button and the right-click menu play them next, Delete or the menu removes
// them from the library once the user confirms.
//
// Tracks are named by `TrackMeta::identity()`. Every callback is given the
// selected rows' tracks in library order, whatever order the table shows.
//
// Keys: Ctrl+F anywhere inside focuses the search box; in it, the arrows
// move the table's selection, Enter queues the selection (or the first row
// shown when none is selected) and Escape clears the search.
//
// Dragging rows out: the table looks for a juce::DragAndDropContainer among
// its parents (the window must be one; this component is not, so that rows
// can be dropped anywhere in the window). The drag's description is a
// juce::DynamicObject whose property "libraryTrackIds" (kDragIdsProperty) is
// an array of the tracks' identities, in library order; a drop target reads
// it with draggedTrackIds.
//
// Message thread.
class LibraryComponent : public juce::Component, public juce::TableListBoxModel {
public:
    enum ColumnId { titleColumn = 1, artistColumn, bpmColumn, keyColumn, energyColumn, lengthColumn, analysedColumn };

    static constexpr const char* kDragIdsProperty = "libraryTrackIds";
    // The identities a drag from a library table carries; empty for any
    // other drag.
    static std::vector<std::string> draggedTrackIds(const juce::var& description);

    LibraryComponent();
    ~LibraryComponent() override;

    std::function<void(std::vector<std::string> ids)> onAddToQueue;
    std::function<void(std::vector<std::string> ids)> onPlayNext;
    // Called only after the user confirmed.
    std::function<void(std::vector<std::string> ids)> onDelete;
    // The track of the row the user selected last; empty when the selection
    // was cleared.
    std::function<void(const std::string& id)> onTrackSelected;
    // The share of a track's analysis done (0 while it waits), or -1 when it
    // is not being analysed; such a row's "分析" cell shows its progress.
    std::function<double(const std::string& id)> analysisProgress;
    // Puts `question` to the user and calls `answer` once with the reply.
    // Unset, the question is laid over this component (getConfirmation).
    std::function<void(const juce::String& question, std::function<void(bool confirmed)> answer)> askToConfirm;

    // The library anew; the search, the sort and the selected tracks (by
    // identity, those still shown) are kept.
    void setTracks(const std::vector<TrackMeta>& tracks);
    // Repaints the rows, for analysis progress.
    void refreshAnalysisState();
    // For the window's own Ctrl+F and Delete.
    void focusSearch();
    // Asks to delete the selected tracks, as the Delete key does.
    void deleteSelected();

    // The rows shown, as track identities in table order.
    std::vector<std::string> shownIds() const;
    std::vector<std::string> selectedIds() const;
    // What the cell of `row` under `columnId` reads; empty beyond the rows.
    juce::String getCellText(int row, int columnId) const;
    // The right-click menu, acting on the selection.
    juce::PopupMenu createContextMenu();

    juce::TableListBox& getTable() { return table; }
    juce::TextEditor& getSearchBox() { return searchBox; }
    juce::Button& getPlayNextButton() { return playNextButton; }
    juce::Label& getCountLabel() { return countLabel; }
    ConfirmOverlay& getConfirmation() { return confirmation; }

    void resized() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;

    // ---- juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground(juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked(int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked(int row, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked(const juce::MouseEvent&) override;
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void deleteKeyPressed(int lastRowSelected) override;
    void returnKeyPressed(int lastRowSelected) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;

private:
    // What the table shows of a track.
    struct Row {
        std::string id;
        juce::String title;  // the file name when the track has no title
        juce::String artist;
        double bpm = 0.0;
        juce::String camelot;
        double energy = 0.0;
        double duration = 0.0;
        bool measured = false;
        bool missing = false;
    };

    const Row* rowAt(int row) const;
    std::vector<std::string> idsOf(const juce::SparseSet<int>& rows) const;
    // Changes what is shown, keeping the selected tracks selected.
    void showChanged(const std::function<void()>& change);
    void updateCount();
    void updateButtons();
    bool searchBoxKey(const juce::KeyPress&);
    void addToQueue(std::vector<std::string> ids);
    void playNext(std::vector<std::string> ids);
    void confirmDelete(std::vector<std::string> ids);

    std::vector<Row> rows;  // library order
    LibrarySearch search;
    SearchField searchBox;
    juce::TextButton playNextButton;
    juce::Label countLabel;
    juce::TableListBox table{"library", this};
    ConfirmOverlay confirmation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibraryComponent)
};

}  // namespace quorvel
