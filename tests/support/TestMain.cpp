#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's message manager (and with it fonts and the image cache) must exist for the whole run; tests
// that post calls drain the queue themselves with runDispatchLoopUntil.
//
// Every test program runs in an empty working directory of its own: the processor also looks for its
// bank in the working directory, so a test started from the project's root would otherwise find the
// shipped bank there.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    const auto previous = juce::File::getCurrentWorkingDirectory();
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("kaldro5-tests-cwd-" + juce::Uuid().toDashedString(), {}, false);
    scratch.createDirectory();
    scratch.setAsCurrentWorkingDirectory();

    const auto result = RUN_ALL_TESTS();

    previous.setAsCurrentWorkingDirectory();
    scratch.deleteRecursively();
    return result;
}
