/*
 * Serves the player's state on the user's session bus and carries the desktop's calls to the
 * message thread. One thread owns the bus: it registers the objects, takes the name, then loops
 * over announcing, processing and polling. publish stores the new state and the names of what
 * changed under a mutex and wakes that loop through an eventfd. A method call waits under an id
 * while the message thread carries it out, and is answered once the id comes back in `completed`.
 * Property reads are answered on the bus thread.
 */
#include "desktop/MprisBus.h"

#include <juce_events/juce_events.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace quorvel {

namespace {

constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

// sd-bus returns errors as negative errno values, so the sign is turned back here; a caller
// holding errno itself passes -errno.
juce::String errnoText(int negativeErrno) { return juce::String(std::strerror(-negativeErrno)); }

// The monotonic clock is the one sd-bus states its deadlines in, so run() may subtract the two. It
// also keeps changes of the wall clock out of the position.
std::uint64_t monotonicMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// `nothing` stands both for the methods that are accepted without effect and for names not in the
// table.
enum class Call { play, pause, playPause, stop, next, mixNow, quit, raise, open, nothing };

Call callNamed(const char* member) {
    static const std::map<std::string, Call> calls{
        {"Play", Call::play},         {"Pause", Call::pause},   {"PlayPause", Call::playPause},
        {"Stop", Call::stop},         {"Next", Call::next},     {"MixNow", Call::mixNow},
        {"Quit", Call::quit},         {"Raise", Call::raise},   {"OpenUri", Call::open},
        {"Previous", Call::nothing},  {"Seek", Call::nothing},  {"SetPosition", Call::nothing}};
    // A null member is looked up as "", which is not in the table, since building a std::string
    // from null is undefined.
    const auto found = calls.find(member != nullptr ? member : "");
    return found == calls.end() ? Call::nothing : found->second;
}

// An empty list still writes a valid empty array. The first failure stops the loop and is returned
// with the container left open, so the caller must give the message up.
int appendStrings(sd_bus_message* m, const std::vector<std::string>& strings) {
    int r = sd_bus_message_open_container(m, 'a', "s");
    for (size_t i = 0; r >= 0 && i < strings.size(); ++i) r = sd_bus_message_append(m, "s", strings[i].c_str());
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// One dictionary entry of a{sv}; `append` writes the value of `type`.
template <typename Append>
int appendEntry(sd_bus_message* m, const char* key, const char* type, Append append) {
    // The value sits in a variant inside the entry, so the two closes at the end go inside out:
    // the variant first, then the entry. Each step runs only if those before it succeeded.
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', type);
    if (r >= 0) r = append();
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

}  // namespace

// Fields not marked as guarded do without the lock because they are const, are set before the
// thread starts (wakeFd), or are used by one thread. A new field shared between the threads needs
// the mutex.
class MprisBus::Connection {
public:
    Connection(Requests requests_, Identity identity_, const MprisState& initial)
        : requests(std::move(requests_)), identity(std::move(identity_)), state(initial) {
        publishedAtUs = monotonicMicroseconds();
        // Non-blocking, so that the loop draining it in run() ends once the counter is zero
        // instead of hanging.
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Without the descriptor no thread is started: the link is unavailable, wake() does
        // nothing and the destructor has nothing to join.
        if (wakeFd < 0) {
            giveUp("no event descriptor: " + errnoText(-errno));
            return;
        }
        // Started last, when every member it uses is ready.
        thread = std::thread([this] { run(); });
    }

    // Must run on the message thread, where the handed-over calls run too: with `alive` cleared,
    // one still queued returns before it touches this object.
    ~Connection() {
        *alive = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake();
        // Joined before the descriptor is closed, because the thread polls and reads it to the
        // end.
        if (thread.joinable()) thread.join();
        if (wakeFd >= 0) close(wakeFd);
    }

    void publish(const MprisState& next) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Compared before `state` is replaced. The names gather in a set until the loop takes
            // them, so a property changed by two quick publishes is announced once.
            for (std::string& name : changedPlayerProperties(state, next)) changed.insert(std::move(name));
            state = next;
            // Renewed together with the state, since getPlayer adds the time passed since then to
            // the state's position; an older stamp would count some of it twice.
            publishedAtUs = monotonicMicroseconds();
        }
        wake();
    }

    Link link() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return linkNow;
    }
    juce::String reason() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return unavailable;
    }
    Link waitWhileConnecting(int timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex);
        // Returns at once if the link is already decided, and after the timeout may still return
        // connecting. The predicate also covers spurious wakeups.
        linked.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return linkNow != Link::connecting; });
        return linkNow;
    }

    // ---- the bus thread's callbacks (sd-bus calls them with `this`)
    static int onCall(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int getRoot(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                       sd_bus_error*);
    static int getPlayer(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                         void* userdata, sd_bus_error*);

private:
    void wake() {
        if (wakeFd < 0) return;
        const std::uint64_t one = 1;
        // The result can be ignored: writes add up in the counter and one read clears them, and a
        // write refused because the counter is full leaves the descriptor readable anyway.
        [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
    }

    void giveUp(const juce::String& why) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // The first reason stands; a later one is neither stored nor logged.
            if (linkNow == Link::unavailable) return;
            linkNow = Link::unavailable;
            unavailable = why;
        }
        // Notified after the lock is released, so that a woken waiter can take the mutex straight
        // away.
        linked.notify_all();
        juce::Logger::writeToLog("Quorvel: no desktop control (MPRIS): " + why);
    }

    void run() {
        int r = sd_bus_open_user(&bus);
        if (r < 0) {
            giveUp("no session bus (" + errnoText(r) + ")");
            return;
        }
        r = sd_bus_add_object_vtable(bus, nullptr, objectPath, rootInterface, rootVtable, this);
        if (r >= 0) r = sd_bus_add_object_vtable(bus, nullptr, objectPath, playerInterface, playerVtable, this);
        if (r >= 0) r = sd_bus_add_object_vtable(bus, nullptr, objectPath, appInterface, appVtable, this);
        if (r < 0) {
            giveUp("the objects could not be registered (" + errnoText(r) + ")");
            // The call returns null, so `bus` does not keep a dangling pointer.
            bus = sd_bus_flush_close_unref(bus);
            return;
        }
        // Requested after the objects are registered, so that a client who sees the name appear
        // finds them there. With flags 0 the request does not queue behind an owner: a taken name
        // fails with -EEXIST.
        r = sd_bus_request_name(bus, busName, 0);
        if (r < 0) {
            giveUp(r == -EEXIST ? juce::String(busName) + " is taken by another program"
                                : "the name " + juce::String(busName) + " was refused (" + errnoText(r) + ")");
            bus = sd_bus_flush_close_unref(bus);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            linkNow = Link::serving;
        }
        linked.notify_all();

        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (stopping) break;
            }
            std::uint64_t count = 0;
            // Drained before announce() takes the shared data. A wake arriving after the drain
            // makes poll return at once; draining after announce() could swallow the wake for a
            // change not yet sent.
            while (read(wakeFd, &count, sizeof count) > 0) {
            }
            announce();
            r = sd_bus_process(bus, nullptr);
            if (r < 0) {
                giveUp("the session bus went away (" + errnoText(r) + ")");
                break;
            }
            // A positive result means something was processed and more may be waiting, so the loop
            // polls only after a 0.
            if (r > 0) continue;
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                             {wakeFd, POLLIN, 0}};
            std::uint64_t until = UINT64_MAX;
            int timeoutMs = -1;
            // The deadline is absolute, and UINT64_MAX means there is none, which leaves the
            // timeout at -1: wait until a descriptor is ready.
            if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
                const std::uint64_t now = monotonicMicroseconds();
                // Rounded up so that poll does not return just short of the deadline and spin:
                // 1500 µs left gives (1500 + 999) / 1000 = 2 ms. The cap of 60000 ms keeps the
                // value within int, and the next round works out the rest.
                timeoutMs = until > now ? static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 60000))
                                        : 0;
            }
            // The result is not needed: whatever ended the wait, the next round checks the stop
            // flag, the shared data and the bus afresh.
            poll(fds, 2, timeoutMs);
        }
        // Calls the message thread finished before the end (Quit's own) are
        // answered.
        announce();
        // Calls still unanswered get no reply; only the references taken in handOver are released,
        // while the bus is still open.
        for (auto& [id, message] : waiting) sd_bus_message_unref(message);
        waiting.clear();
        bus = sd_bus_flush_close_unref(bus);
    }

    // Bus thread: the changes published, then the answers to the calls the
    // message thread has carried out.
    void announce() {
        std::vector<std::string> names;
        std::vector<std::pair<std::uint64_t, juce::String>> done;
        {
            // Both lists are taken in one short lock and sent after it, so publish() is not held
            // up by bus traffic.
            const std::lock_guard<std::mutex> lock(mutex);
            names.assign(changed.begin(), changed.end());
            changed.clear();
            done.swap(completed);
        }
        if (!names.empty()) {
            // A null-terminated list of pointers into `names`, which must stay unchanged until the
            // signal has been sent.
            std::vector<char*> strv;
            for (std::string& n : names) strv.push_back(n.data());
            strv.push_back(nullptr);
            // sd-bus fetches the new values by calling getPlayer on this thread. That locks the
            // mutex, so holding it here would deadlock.
            sd_bus_emit_properties_changed_strv(bus, objectPath, playerInterface, strv.data());
        }
        for (const auto& [id, error] : done) {
            const auto found = waiting.find(id);
            if (found == waiting.end()) continue;
            // An empty error means success. An error's text is passed through "%s", so a percent
            // sign in a file name is not read as a format.
            if (error.isEmpty())
                sd_bus_reply_method_return(found->second, "");
            else
                sd_bus_reply_method_errorf(found->second, SD_BUS_ERROR_INVALID_ARGS, "%s", error.toRawUTF8());
            sd_bus_message_unref(found->second);
            waiting.erase(found);
        }
    }

    // Bus thread: the call is carried out on the message thread and answered
    // after.
    int handOver(sd_bus_message* m, Call call, const juce::File& file) {
        const std::uint64_t id = nextCall++;
        // Takes a reference of our own, because sd-bus lets go of the message after the callback
        // returns; announce() or the end of run() releases it.
        waiting[id] = sd_bus_message_ref(m);
        // A copy of the shared pointer, so the flag can still be read after the connection is
        // gone.
        std::shared_ptr<bool> stillAlive = alive;
        juce::MessageManager::callAsync([this, stillAlive, id, call, file] {
            if (!*stillAlive) return;
            juce::String error;
            carryOut(call, file, error);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                // Queued before the wake, so the loop finds the id when it comes round. Only the
                // id crosses back; the message itself stays with the bus thread.
                completed.emplace_back(id, error);
            }
            wake();
        });
        // Positive tells sd-bus that the call is handled; the reply is still owed and comes from
        // announce().
        return 1;
    }

    // Message thread.
    void carryOut(Call call, const juce::File& file, juce::String& error) {
        // Requests may be left empty, and calling an empty std::function throws.
        const auto run = [](const std::function<void()>& f) {
            if (f) f();
        };
        switch (call) {
            case Call::play: run(requests.play); break;
            case Call::pause: run(requests.pause); break;
            case Call::playPause: run(requests.playPause); break;
            case Call::stop: run(requests.stop); break;
            case Call::next: run(requests.next); break;
            case Call::mixNow: run(requests.mixNow); break;
            case Call::quit: run(requests.quit); break;
            case Call::raise: run(requests.raise); break;
            case Call::open:
                // A refusal without a text gets one here, since announce() would answer an empty
                // error as success.
                if (requests.open && !requests.open(file, error) && error.isEmpty()) error = "not opened";
                break;
            case Call::nothing: break;
        }
    }

    static const sd_bus_vtable rootVtable[];
    static const sd_bus_vtable playerVtable[];
    static const sd_bus_vtable appVtable[];

    const Requests requests;
    const Identity identity;

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable linked;
    MprisState state;                       // guarded by mutex
    std::uint64_t publishedAtUs = 0;        // guarded by mutex
    std::set<std::string> changed;          // guarded by mutex: to be announced
    std::vector<std::pair<std::uint64_t, juce::String>> completed;  // guarded by mutex: calls carried out
    bool stopping = false;                  // guarded by mutex
    Link linkNow = Link::connecting;        // guarded by mutex
    juce::String unavailable;               // guarded by mutex

    int wakeFd = -1;
    std::thread thread;
    // Message thread: false once the connection is going, for calls handed
    // over that run after.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // The bus thread's own.
    sd_bus* bus = nullptr;
    // Holds one reference per message, keyed by the id that travels to the message thread and
    // back.
    std::map<std::uint64_t, sd_bus_message*> waiting;
    std::uint64_t nextCall = 0;
};

// Serves the methods of all three tables, told apart by name alone. A negative result becomes an
// error reply.
int MprisBus::Connection::onCall(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<Connection*>(userdata);
    const Call call = callNamed(sd_bus_message_get_member(m));
    // Answered at once, without a trip to the message thread.
    if (call == Call::nothing) return sd_bus_reply_method_return(m, "");
    juce::File file;
    if (call == Call::open) {
        const char* uri = nullptr;
        // `uri` points into the message, so it is copied into `text` and not kept.
        const int r = sd_bus_message_read(m, "s", &uri);
        if (r < 0) return r;
        const juce::String text = juce::String::fromUTF8(uri);
        if (!text.startsWithIgnoreCase("file://"))
            return sd_bus_error_setf(error, SD_BUS_ERROR_NOT_SUPPORTED, "only file:// URIs are opened, not %s", uri);
        file = juce::URL(text).getLocalFile();
        // Checked here so that the caller gets the specific bus error; a file that passes can
        // still be refused by the open request.
        if (!file.existsAsFile())
            return sd_bus_error_setf(error, SD_BUS_ERROR_FILE_NOT_FOUND, "no such file: %s",
                                     file.getFullPathName().toRawUTF8());
    }
    return self->handOver(m, call, file);
}

int MprisBus::Connection::getRoot(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                  void* userdata, sd_bus_error*) {
    const auto* self = static_cast<const Connection*>(userdata);
    // Made a std::string so that == compares the text and not the pointers.
    const std::string p = property;
    if (p == "CanQuit") return sd_bus_message_append(reply, "b", 1);
    if (p == "CanRaise") return sd_bus_message_append(reply, "b", self->identity.canRaise ? 1 : 0);
    if (p == "HasTrackList") return sd_bus_message_append(reply, "b", 0);
    if (p == "Identity") return sd_bus_message_append(reply, "s", "Quorvel");
    if (p == "DesktopEntry") return sd_bus_message_append(reply, "s", "org.quorvel.Quorvel");
    if (p == "SupportedUriSchemes") return appendStrings(reply, {"file"});
    if (p == "SupportedMimeTypes") return appendStrings(reply, self->identity.mimeTypes);
    // Reached by a property without a branch above, so a new one needs both a row in rootVtable
    // and a branch here.
    return -ENOENT;
}

int MprisBus::Connection::getPlayer(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                    void* userdata, sd_bus_error*) {
    auto* self = static_cast<Connection*>(userdata);
    MprisState s;
    std::uint64_t publishedAt = 0;
    {
        // Copied under the lock, so the values of one reply come from one state while publish()
        // may go on.
        const std::lock_guard<std::mutex> lock(self->mutex);
        s = self->state;
        publishedAt = self->publishedAtUs;
    }
    const std::string p = property;
    if (p == "PlaybackStatus") return sd_bus_message_append(reply, "s", s.playbackStatus.c_str());
    if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate" || p == "Volume")
        return sd_bus_message_append(reply, "d", 1.0);
    if (p == "CanGoNext") return sd_bus_message_append(reply, "b", s.canGoNext ? 1 : 0);
    if (p == "CanPlay") return sd_bus_message_append(reply, "b", s.canPlay ? 1 : 0);
    if (p == "CanPause") return sd_bus_message_append(reply, "b", s.canPause ? 1 : 0);
    if (p == "CanGoPrevious" || p == "CanSeek") return sd_bus_message_append(reply, "b", 0);
    if (p == "CanControl") return sd_bus_message_append(reply, "b", 1);
    if (p == "Position") {
        // The stored position is as old as the last publish, so playing time is added: 60000000 µs
        // published 1.5 s ago reads 61500000. With a length of 61000000 it stops there; a length
        // of 0 sets no limit.
        std::int64_t at = s.positionUs;
        if (s.playbackStatus == "Playing") at += static_cast<std::int64_t>(monotonicMicroseconds() - publishedAt);
        if (s.lengthUs > 0) at = std::min(at, s.lengthUs);
        return sd_bus_message_append(reply, "x", at);
    }
    if (p != "Metadata") return -ENOENT;

    // Without a track id the dictionary is still opened and closed, giving an empty but valid
    // value. Artists and length are left out when there are none.
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0 && !s.trackId.empty()) {
        r = appendEntry(reply, "mpris:trackid", "o",
                        [&] { return sd_bus_message_append(reply, "o", s.trackId.c_str()); });
        if (r >= 0)
            r = appendEntry(reply, "xesam:title", "s",
                            [&] { return sd_bus_message_append(reply, "s", s.title.c_str()); });
        if (r >= 0 && !s.artists.empty())
            r = appendEntry(reply, "xesam:artist", "as", [&] { return appendStrings(reply, s.artists); });
        if (r >= 0 && s.lengthUs > 0)
            r = appendEntry(reply, "mpris:length", "x", [&] { return sd_bus_message_append(reply, "x", s.lengthUs); });
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

using C = MprisBus::Connection;

// The constant flag holds because the values are literals or come from the const `identity`.
const sd_bus_vtable C::rootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", C::getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", C::getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", C::getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", C::getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", C::getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", C::getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", C::getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

// Names from changedPlayerProperties go into the change signal, so they must be rows flagged
// EMITS_CHANGE here. Position carries no flag: it moves all the time, and clients ask for it.
const sd_bus_vtable C::playerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("Seek", "x", SD_BUS_PARAM(Offset), "", , C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("SetPosition", "ox", SD_BUS_PARAM(TrackId) SD_BUS_PARAM(Position), "", , C::onCall,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("OpenUri", "s", SD_BUS_PARAM(Uri), "", , C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL_WITH_NAMES("Seeked", "x", SD_BUS_PARAM(Position), 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Rate", "d", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Metadata", "a{sv}", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Volume", "d", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Position", "x", C::getPlayer, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanGoPrevious", "b", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanPause", "b", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanSeek", "b", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanControl", "b", C::getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

// Kept on an interface of its own, as MixNow is not part of the MPRIS player interface.
const sd_bus_vtable C::appVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("MixNow", "", "", C::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// Returns without waiting for the bus: the connection is made on its thread, and link() tells how
// it went.
MprisBus::MprisBus(Requests requests, Identity identity, const MprisState& initial)
    : connection(std::make_unique<Connection>(std::move(requests), std::move(identity), initial)) {}

// Defaulted here, where Connection is complete, as the unique_ptr needs to delete it.
MprisBus::~MprisBus() = default;

void MprisBus::publish(const MprisState& state) { connection->publish(state); }
MprisBus::Link MprisBus::link() const { return connection->link(); }
juce::String MprisBus::unavailableReason() const { return connection->reason(); }
MprisBus::Link MprisBus::waitWhileConnecting(int timeoutMs) const { return connection->waitWhileConnecting(timeoutMs); }

// Uses a short-lived connection of its own and blocks until the answer. The serving side replies
// only after its message thread has acted, so true means the request was carried out there.
bool askRunningQuorvelToMixNow(juce::String& error) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        error = "no session bus (" + errnoText(r) + ")";
        return false;
    }
    // In microseconds, so the wait is at most 5 s.
    sd_bus_set_method_call_timeout(bus, 5 * 1000000);
    sd_bus_error failure = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, MprisBus::busName, MprisBus::objectPath, MprisBus::appInterface, "MixNow", &failure,
                           &reply, "");
    // The bus error's message is used if there is one, otherwise the errno text. It is copied into
    // `error` before `failure` is freed below.
    if (r < 0)
        error = "the running Quorvel was not reached: " +
                juce::String::fromUTF8(failure.message != nullptr ? failure.message : std::strerror(-r));
    sd_bus_error_free(&failure);
    // Accepts the null that `reply` still is after a failed call.
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

}  // namespace quorvel
