/*
 * Turns the visible window into text lines that a script can read. One recursive walk over the
 * component tree collects the standard controls in child order; painted rows, the busy bar's text
 * and the editor windows are then appended by asking the components that hold them. The report is
 * built afresh on each call and keeps no state.
 */
#include "shell/WindowReport.h"

#include "controller/MainComponent.h"

namespace quorvel {

namespace {

juce::String screenBounds(const juce::Component& c) {
    const juce::Rectangle<int> r = c.getScreenBounds();
    return "\t" + juce::String(r.getX()) + " " + juce::String(r.getY()) + " " + juce::String(r.getWidth()) + " " +
           juce::String(r.getHeight());
}

// Labels, buttons (switches with their state) and boxes as a user reads
// them, each with where it is on the screen.
void describeInto(const juce::Component& c, juce::StringArray& lines) {
    // A hidden component hides its whole subtree, so nothing beneath it is listed.
    if (!c.isVisible()) return;
    // A toggle button is also a Button, so it has to be tested first or its state would be lost.
    if (auto* label = dynamic_cast<const juce::Label*>(&c))
        lines.add(label->getText() + screenBounds(c));
    else if (auto* toggle = dynamic_cast<const juce::ToggleButton*>(&c))
        lines.add(toggle->getButtonText() + (toggle->getToggleState() ? " [x]" : " [ ]") + screenBounds(c));
    else if (auto* button = dynamic_cast<const juce::Button*>(&c))
        lines.add(button->getButtonText() + screenBounds(c));
    else if (auto* box = dynamic_cast<const juce::ComboBox*>(&c))
        lines.add("box: " + box->getText() + screenBounds(c));

    if (dynamic_cast<const juce::ComboBox*>(&c) != nullptr) return;  // its label is the box's text
    for (const juce::Component* child : c.getChildren()) describeInto(*child, lines);
}

}  // namespace

juce::String describeWindow(const MainComponent& window) {
    juce::StringArray lines;
    describeInto(window, lines);
    if (window.getBusyBar().isVisible()) lines.add("busy: " + window.getBusyText() + screenBounds(window.getBusyBar()));
    // The queue's rows are painted, not labels.
    const QueueComponent& queue = window.getQueue();
    // Rows are matched by zero-based index but printed from 1: with current row 1, the second row
    // reads "row: > 2." and its title.
    const std::vector<QueueComponent::Row>& rows = queue.getRows();
    for (size_t i = 0; i < rows.size(); ++i)
        lines.add(juce::String("row: ") + (static_cast<int>(i) == queue.getCurrentRow() ? "> " : "") +
                  juce::String(i + 1) + ".  " + juce::String::fromUTF8(rows[i].title.c_str()));
    // So are the known effects' rows; the editors open in windows of their own.
    const PluginPanel& effects = window.getPluginPanel();
    if (effects.isVisible()) {
        const juce::Array<juce::PluginDescription>& known = effects.getKnownEffects();
        for (int i = 0; i < known.size(); ++i)
            lines.add(juce::String("known: ") + (i == effects.getSelectedKnownRow() ? "> " : "") +
                      juce::String(i + 1) + ".  " + known.getReference(i).name);
    }
    // Outside the panel's visibility test, so open editors are listed even while the panel is
    // hidden.
    for (size_t i = 0; i < effects.numEditorWindows(); ++i)
        if (const PluginEditorWindow* editor = effects.getEditorWindow(i); editor != nullptr && editor->isVisible())
            lines.add("editor: " + editor->getName() + screenBounds(*editor));
    return lines.joinIntoString("\n") + "\n";
}

void writeWindowReport(const MainComponent& window) {
    const juce::String path = juce::SystemStats::getEnvironmentVariable("QUORVEL_WINDOW_REPORT", {});
    // An unset variable gives an empty path, which is not absolute. JUCE writes a temporary file
    // and swaps it in, so a reader does not meet a half-written report.
    if (juce::File::isAbsolutePath(path)) juce::File(path).replaceWithText(describeWindow(window), false, false, "\n");
}

}  // namespace quorvel
