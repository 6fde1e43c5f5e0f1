#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace quorvel::test {

// A named pipe that nothing ever writes to: whoever opens it for reading
// waits for a writer that never comes.
class NamedPipe {
public:
    explicit NamedPipe(const juce::File& file);
    bool made() const { return ok; }
    const juce::File& file() const { return pipe; }

    // Runs `work` on a thread of its own. When it is still running after a
    // minute, a reader stuck on the pipe is let go (its writing end is
    // opened and closed) so that the test can fail instead of hanging; the
    // result is then false.
    bool finishesWithoutBlocking(const std::function<void()>& work) const;

private:
    juce::File pipe;
    bool ok = false;
};

}  // namespace quorvel::test
