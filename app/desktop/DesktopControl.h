#pragma once

#include <juce_events/juce_events.h>

#include <functional>

#include "controller/AppServices.h"
#include "controller/MainComponent.h"
#include "desktop/MprisBus.h"
#include "desktop/MprisState.h"

namespace quorvel {

// Quorvel on the desktop's media keys and sound menu: the mix as the window
// shows it, published on the session bus (MprisBus), and what the desktop
// asks carried out by the window's own actions: play and pause as the play
// button, next as the skip (切歌), mix now as 现在混入, a file opened as one
// added. Stop pauses: the mix is one continuous stream that cannot go back
// into a track, so a later play goes on where it stopped (and the status
// says Paused, as that is what a play resumes).
//
// The state is looked at four times a second and after every call from the
// bus; what changed is announced.
//
// Threads: the message thread only, construction and destruction included.
class DesktopControl : private juce::Timer {
public:
    // What the application does for the window itself; either may be left
    // empty (CanRaise is false without a raise).
    struct Shell {
        std::function<void()> quit;
        std::function<void()> raise;
    };

    // `services` and `window` must outlive it.
    DesktopControl(AppServices& services, MainComponent& window, Shell shell);
    ~DesktopControl() override;

    // A second start's --mix-now, where the framework hands it over.
    void mixNow();

    // What the desktop was told last.
    const MprisState& published() const { return last; }
    const MprisBus& bus() const { return mpris; }

    // The facts of the mix now, as the window shows them.
    static PlayerFacts factsOf(AppServices& services);

private:
    void timerCallback() override { refresh(); }
    void refresh();
    MprisBus::Requests requests();

    AppServices& services;
    MainComponent& window;
    const Shell shell;
    MprisState last;
    MprisBus mpris;

    JUCE_DECLARE_NON_COPYABLE(DesktopControl)
};

}  // namespace quorvel
