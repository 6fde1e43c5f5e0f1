#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/MprisState.h"

namespace quorvel {

// The player on the session bus: the name org.mpris.MediaPlayer2.quorvel,
// and at /org/mpris/MediaPlayer2 the MPRIS root and player interfaces and
// the application's own (org.quorvel.Quorvel: MixNow), through sd-bus.
//
// - What the desktop asks is handed to the message thread (Requests); the
//   call is answered once it has been carried out there, after the changes
//   it made were announced, so a client that reads the properties after its
//   call returns reads their new values.
// - Properties are read from the last published state: the bus never
//   touches the application. Position goes on from the published one while
//   playing, as the clock does.
// - No session bus, or the name held by another program: nothing is served,
//   once said on the log; the application runs on.
//
// Threads: constructed, published to and destroyed on the message thread.
// One thread of its own owns the connection and answers the bus; it never
// waits for the message thread.
class MprisBus {
public:
    static constexpr const char* busName = "org.mpris.MediaPlayer2.quorvel";
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* appInterface = "org.quorvel.Quorvel";

    // Run on the message thread; any may be left empty (the call then does
    // nothing). Previous, Seek and SetPosition do nothing (CanGoPrevious and
    // CanSeek are false).
    struct Requests {
        std::function<void()> play, pause, playPause, stop, next, mixNow, quit, raise;
        // OpenUri of a file:// URI. False with the reason when the file is not
        // taken; the caller gets that as the call's error.
        std::function<bool(const juce::File& file, juce::String& error)> open;
    };

    // The root interface's values that never change while it runs.
    struct Identity {
        bool canRaise = false;
        std::vector<std::string> mimeTypes;
    };

    MprisBus(Requests requests, Identity identity, const MprisState& initial);
    ~MprisBus();

    // The state the desktop reads from now on; what changed is announced
    // (PropertiesChanged).
    void publish(const MprisState& state);

    enum class Link { connecting, serving, unavailable };
    Link link() const;
    // Why nothing is served; empty unless unavailable.
    juce::String unavailableReason() const;
    // Waits up to `timeoutMs` while still connecting; the link then.
    Link waitWhileConnecting(int timeoutMs) const;

    class Connection;

private:
    std::unique_ptr<Connection> connection;
    JUCE_DECLARE_NON_COPYABLE(MprisBus)
};

// For a second start given --mix-now: asks the Quorvel that owns the bus
// name to mix now (org.quorvel.Quorvel.MixNow), waiting a few seconds at
// most. False with the reason when it could not be asked. Any thread.
bool askRunningQuorvelToMixNow(juce::String& error);

}  // namespace quorvel
