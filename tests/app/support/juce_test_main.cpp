// Some JUCE classes need the message manager and its singletons, which must
// also be gone before the process exits; one initialiser spans the run.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/support/x_errors.h"

namespace {

class JuceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    quorvel::test::ignoreXErrors();
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment());
    return RUN_ALL_TESTS();
}
