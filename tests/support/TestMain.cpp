#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's message manager (and with it fonts and the image cache) must exist for the whole run; tests
// that post calls drain the queue themselves with runDispatchLoopUntil.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
