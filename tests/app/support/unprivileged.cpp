/*
 * Lets a test started as root repeat itself without root's rights: setpriv changes the user, and a
 * gtest filter picks out the running test.
 */
#include "app/support/unprivileged.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quorvel::test {

namespace {

juce::StringArray asNobody(const juce::StringArray& command) {
    juce::StringArray line{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    line.addArray(command);
    return line;
}

}  // namespace

bool runningAsRoot() { return ::geteuid() == 0; }

UnprivilegedRun rerunCurrentTestAsNobody() {
    UnprivilegedRun run;
    juce::ChildProcess probe;
    // Tried on a harmless command first, so that a failure here means the switch of user is
    // impossible, not that the test failed.
    if (!probe.start(asNobody({"true"})) || !probe.waitForProcessToFinish(10000) || probe.getExitCode() != 0)
        return run;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const juce::String self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    if (!child.start(asNobody({self, "--gtest_filter=" + juce::String(test->test_suite_name()) + "." + test->name()})))
        return run;
    run.possible = true;
    // Read before waiting, or a child with much output could block on a full pipe.
    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish(-1);
    run.exitCode = static_cast<int>(child.getExitCode());
    return run;
}

}  // namespace quorvel::test
