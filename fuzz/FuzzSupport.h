#pragma once

#include "voices/SampleEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <initializer_list>

// libFuzzer's entry point, one per target.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace fuzzing
{
/** Stops the run as a crash, so that libFuzzer keeps the input, when an expectation fails. */
void require (bool condition, const char* what);

/** The folder one fuzzing process writes its files into, removed when the process ends normally. */
const juce::File& scratchFolder();

/** Plays the keys at full velocity through the engine's synthesiser for a few blocks and requires the
    output to be finite and no louder than the engine can ever be: every voice at the loudest level a
    sample is allowed to hold.
*/
void playAndCheck (SampleEngine& engine, std::initializer_list<int> keys);
} // namespace fuzzing
