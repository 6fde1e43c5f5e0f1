/*
 * Keeps, for each thread, the identifier of the plugin it is inside, and writes it to a record
 * file when a fatal signal arrives. install() prepares the path and the handlers, enter() sets the
 * thread's pointer, and CulpritProbe calls enter() from within the audio graph. After writing, the
 * handler puts back the earlier action and raises the signal again.
 */
#include "plugins/CrashCulprit.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace quorvel {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Filled in advance because the handler must not allocate; an empty path means nothing is
// recorded.
char recordPath[4096] = {};
thread_local const char* pluginInProgress = nullptr;
struct sigaction previousActions[NSIG];

// Only async-signal-safe calls: the process is already broken.
void onFatalSignal(int signal) {
    const char* uid = pluginInProgress;
    if (uid != nullptr && recordPath[0] != '\0') {
        const int fd = ::open(recordPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            const ssize_t written = ::write(fd, uid, std::strlen(uid));
            (void)written;
            ::close(fd);
        }
    }
    // Whoever handled the signal before us decides how the process ends; the
    // signal is blocked until this handler returns.
    sigaction(signal, &previousActions[signal], nullptr);
    raise(signal);
}

}  // namespace

namespace crash_culprit {

void install(const juce::File& record) {
    const std::string path = record.getFullPathName().toStdString();
    // The terminating zero has to fit too: 4095 bytes are accepted, 4096 leave the earlier path in
    // place.
    if (path.size() < sizeof(recordPath)) std::memcpy(recordPath, path.c_str(), path.size() + 1);

    static bool installed = false;
    if (installed) return;
    // A second registration would save onFatalSignal as its own previous action, and the re-raise
    // would land in it again.
    installed = true;
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) sigaction(signal, &action, &previousActions[signal]);
}

void enter(const char* uid) { pluginInProgress = uid; }

}  // namespace crash_culprit

CulpritProbe::CulpritProbe(const juce::String& pluginUid)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      uid(pluginUid.toStdString()) {}

void CulpritProbe::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {
    // The buffer is left untouched, so audio passes through. An empty identifier clears the name.
    crash_culprit::enter(uid.empty() ? nullptr : uid.c_str());
}

}  // namespace quorvel
