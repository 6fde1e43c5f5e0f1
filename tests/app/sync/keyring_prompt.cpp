#include "app/sync/keyring_prompt.h"

#include <chrono>

namespace quorvel::test {

namespace {

using Clock = std::chrono::steady_clock;

// A helper program's standard output; false when it failed.
bool run(const juce::StringArray& args, juce::String& out) {
    juce::ChildProcess process;
    if (!process.start(args, juce::ChildProcess::wantStdOut)) return false;
    out = process.readAllProcessOutput();
    return process.waitForProcessToFinish(10000) && process.getExitCode() == 0;
}

bool busCall(const char* destination, const char* path, const char* method, const juce::String& argument,
             juce::String& out) {
    return run(
        {"gdbus", "call", "--session", "--dest", destination, "--object-path", path, "--method", method, argument},
        out);
}

// The prompter's first visible window, once it shows one; empty before.
juce::String promptWindow() {
    juce::String out;
    if (!busCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                 "org.gnome.keyring.SystemPrompter", out))
        return {};
    // "(uint32 1234,)"
    const juce::String pid = out.fromFirstOccurrenceOf("uint32 ", false, false).retainCharacters("0123456789");
    if (pid.isEmpty() || !run({"xdotool", "search", "--onlyvisible", "--pid", pid, "."}, out)) return {};
    return out.upToFirstOccurrenceOf("\n", false, false).trim();
}

}  // namespace

KeyringPrompt::KeyringPrompt() {
    const juce::String display = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
    const juce::String password = juce::SystemStats::getEnvironmentVariable("QUORVEL_KEYRING_PASSWORD", {});
    juce::String out;
    if (display.isEmpty())
        whyNot = "no DISPLAY for the unlock prompt: run under scripts/with-test-env";
    else if (password.isEmpty())
        whyNot = "no keyring of the test's own: run under scripts/with-keyring";
    // The bus starts the prompter with its own environment, which may
    // predate the display.
    else if (!busCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.UpdateActivationEnvironment", "{'DISPLAY': '" + display + "'}", out))
        whyNot = "the session bus did not take the display";
    startTimer(20);
}

KeyringPrompt::~KeyringPrompt() {
    // A prompt still up is answered, so the keyring is open for what follows;
    // one that never showed is no longer waited for.
    answerNow = true;
    if (!isShown) stop = true;
    if (watcher.joinable()) watcher.join();
}

bool KeyringPrompt::lock() {
    juce::String out;
    if (!busCall("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                 "['/org/freedesktop/secrets/collection/login']", out) ||
        !out.contains("collection/login"))
        return false;
    watcher = std::thread([this] { watch(); });
    return true;
}

void KeyringPrompt::watch() {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    juce::String window;
    while ((window = promptWindow()).isEmpty()) {
        if (stop || Clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int ticksAtShowing = ticks;
    isShown = true;
    // A window frozen behind the prompt never says to answer: the user
    // answers anyway after a while.
    const auto patience = Clock::now() + std::chrono::seconds(5);
    while (!answerNow && Clock::now() < patience) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shownTicks = ticks - ticksAtShowing;
    const juce::String password = juce::SystemStats::getEnvironmentVariable("QUORVEL_KEYRING_PASSWORD", {});
    juce::String out;
    run({"xdotool", "windowfocus", "--sync", window}, out);
    run({"xdotool", "type", "--delay", "20", password}, out);
    run({"xdotool", "key", "Return"}, out);
    isAnswered = true;
}

}  // namespace quorvel::test
