// The audio output section: its lists from the services' selector, its picks
// applied at once, and the held notice while what plays is not the choice.
#include "controller/MainComponent.h"
#include "ui/theme/Zh.h"

namespace quorvel {

void MainComponent::wireOutput() {
    OutputSelector& selector = services.audioOutput;
    outputView.setSource({[&selector] { return selector.typeNames(); },
                          [&selector](const juce::String& type) { return selector.deviceNames(type); },
                          [&selector](const juce::String& type, const juce::String& device, juce::Array<double>& rates,
                                      juce::Array<int>& sizes) { selector.formatsOf(type, device, rates, sizes); }});
    outputView.onChoice = [this](const OutputChoice& choice) { onOutputChosen(choice); };
    selector.onNoticeChanged = [this] {
        showOutputNotice();
        outputView.show(services.audioOutput.chosen(), services.audioOutput.opened(),
                        services.audioOutput.latencyText());
    };
    outputView.show(selector.chosen(), selector.opened(), selector.latencyText());
}

void MainComponent::onOutputChosen(const OutputChoice& choice) {
    juce::String error;
    if (!services.chooseOutput(choice, error)) showMessage(error);
    // The boxes show the choice in force: the new one, or the one kept.
    outputView.show(services.audioOutput.chosen(), services.audioOutput.opened(), services.audioOutput.latencyText());
}

void MainComponent::showOutputNotice() {
    const juce::String& notice = services.audioOutput.notice();
    if (notice == shownOutputNotice) return;
    // The line goes back to the status only if it still shows this notice.
    const bool lineIsOurs = shownOutputNotice.isNotEmpty() && statusLabel.getText().startsWith(shownOutputNotice);
    shownOutputNotice = notice;
    if (notice.isNotEmpty()) {
        message.show(notice, statusLabel, true);
    } else if (lineIsOurs) {
        message.clear();
        updateStatusLine();
    }
}

void MainComponent::followOutput() {
    outputView.showOpen(services.audioOutput.opened(), services.audioOutput.latencyText());
}

}  // namespace quorvel
