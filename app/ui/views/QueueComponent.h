#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// The queue as a list: one row per entry with its tempo and key, the tracks
// heard dimmed above the one heard (marked), auto-DJ's picks marked with
// their reason; files and folders or library tracks dropped on it handed
// on, and rows reordered by dragging. It shows the rows it was given; every
// change goes through the callbacks. Message thread.
class QueueComponent : public juce::Component,
                       public juce::ListBoxModel,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropContainer,
                       public juce::DragAndDropTarget {
public:
    // What one row shows.
    struct Row {
        std::string id;  // for analysisProgress
        std::string title;
        bool missing = false;  // no file here, or it failed to decode
        bool measured = false;
        double bpm = 0.0;
        std::string camelot;
        bool played = false;      // heard already, above the one heard
        juce::String pickReason;  // auto-DJ's pick: why, one line; empty otherwise
    };

    QueueComponent();

    // The add button passes an empty list: the controller asks for files.
    std::function<void(const juce::Array<juce::File>&)> onAddFiles;
    std::function<void()> onImportSeed;
    // The row clicked or selected; -1 when the selection was cleared.
    std::function<void(int row)> onTrackSelected;
    // Paths as dropped: folders are not expanded and nothing is filtered.
    std::function<void(const juce::StringArray& paths)> onFilesDropped;
    // Library tracks dragged here (a description with "libraryTrackIds"),
    // to go in before row `gap` (the row count: at the end).
    std::function<void(const std::vector<std::string>& ids, int gap)> onLibraryTracksDropped;
    // A dragged row `from` is to become row `to`: its index once it has been
    // taken out and put back, the other tracks closing up behind it. Never
    // called for a drop that leaves it where it was.
    std::function<void(int from, int to)> onMoveTrack;
    // The share of a track's analysis done (0 while it waits), or -1 when it
    // is not being analysed; such a row shows its progress instead of its
    // tempo and key.
    std::function<double(const std::string& id)> analysisProgress;

    // The rows to show, in order; the selection is trimmed to them.
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& getRows() const { return rows; }
    // Selects `row` as a click would (-1 clears); onTrackSelected follows.
    void setSelectedRow(int row);
    int getSelectedRow() const { return list.getSelectedRow(); }
    // The row of the track heard, marked in the list; -1 for none.
    void setCurrentRow(int row);
    int getCurrentRow() const { return currentRow; }

    juce::ListBox& getList() { return list; }
    juce::Button& getAddButton() { return addButton; }
    juce::Button& getSeedButton() { return seedButton; }

    void resized() override;
    void paintOverChildren(juce::Graphics&) override;

    // ---- juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged(int lastRowSelected) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;

    // ---- juce::FileDragAndDropTarget
    bool isInterestedInFileDrag(const juce::StringArray& paths) override;
    void fileDragEnter(const juce::StringArray& paths, int x, int y) override;
    void fileDragExit(const juce::StringArray& paths) override;
    void filesDropped(const juce::StringArray& paths, int x, int y) override;

    // ---- juce::DragAndDropTarget (rows of this list, and library tracks)
    bool isInterestedInDragSource(const SourceDetails&) override;
    void itemDragMove(const SourceDetails&) override;
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails&) override;

private:
    // The dragged row, or -1 when the drag is not one of this list's rows.
    int draggedRow(const SourceDetails&) const;
    // The library tracks dragged; empty when the drag is not of those.
    static std::vector<std::string> draggedLibraryTracks(const SourceDetails&);
    // The gap between rows nearest to a point of this component: 0 above the
    // first row, getNumRows() below the last.
    int gapAt(juce::Point<int> position) const;
    void showInsertionGap(int gap);

    std::vector<Row> rows;
    juce::ListBox list{"queue"};
    juce::TextButton addButton;
    juce::TextButton seedButton;
    juce::Label hint;
    int currentRow = -1;
    bool fileDragHovering = false;
    int insertionGap = -1;  // while a row is dragged over the list

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QueueComponent)
};

}  // namespace quorvel
