#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The level measure the tests take of what the instrument plays and the bank maker of the recordings. */
namespace level
{
/** Root mean square over every channel of numSamples samples from start (to the end when negative); 0
    for none.
*/
float rms (const juce::AudioBuffer<float>& buffer, int start = 0, int numSamples = -1);
} // namespace level
