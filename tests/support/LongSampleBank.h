#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

class SampleEngine;

namespace testaudio
{
/** A MIDI message and the time, in seconds, at which it is played. */
using TimedMessage = std::pair<double, juce::MidiMessage>;

/** Writes a bank whose samples last far longer than their heads, one per format and layout the engine
    streams (16- and 24-bit WAV, FLAC, Ogg Vorbis; mono and stereo; 32, 44.1, 48 and 96 kHz), each on ten
    keys of its own, keys 30 to 89, root in the middle. Each sample is a tone gliding upward, so that a
    frame from the wrong place never equals the right one. Returns the bank file.
*/
juce::File writeLongSampleBank (const juce::File& folder, double seconds = 3.0);

/** Four seconds of playing on that bank: a held note, a note repeated, a chord held by the sustain
    pedal, and a run of notes that takes over more voices than there are.
*/
std::vector<TimedMessage> longSamplePerformance();

/** Renders the engine's synthesiser through the events, in blocks, as the processor does (without its
    gain and reverb); afterBlock, when given, runs after each block.
*/
juce::AudioBuffer<float> renderEngine (SampleEngine& engine, const std::vector<TimedMessage>& events, double seconds,
                                       double sampleRate, int blockSize, const std::function<void()>& afterBlock = {});

/** The first sample at which two buffers of the same size differ, or -1. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
} // namespace testaudio
