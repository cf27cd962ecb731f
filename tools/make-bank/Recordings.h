#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>

/** What the bank maker measures of one recording. The measures are those the hosted tests take of what
    the instrument plays: the level and tone of a note's first second, its pitch over two seconds after
    the attack, all counted from the file's first frame as a note is counted from its note-on.
*/
namespace makebank
{
struct Recording
{
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 frames = 0;
    double seconds = 0.0;

    double levelDb = 0.0;    // RMS of the first second over both channels, in dB of full scale
    double centroidHz = 0.0; // spectral centroid of the first second, mean of the channels
    // The pitch, in cents from equal temperament at A4 = 440 Hz, of the recorded key's neighbour a semitone
    // below, the key itself and its neighbour a semitone above (attack recordings only): [1] is the key's.
    std::array<double, 3> tuningCents {};
    double decayDbPerSecond = 0.0; // how fast the level falls after the attack (attack recordings only)
};

/** Decodes the start of the file and measures it; `key` is the key it was recorded at. With
    withPitch false only the length and the first second are measured (for the release sounds). Returns
    false (and says why) when the file does not decode.
*/
bool measureRecording (juce::AudioFormatManager& formats, const juce::File& file, int key, bool withPitch,
                       Recording& result, juce::String& error);

/** 20 · log10 (gain), with -200 dB for silence: the tests' decibels. */
double decibels (float gain);
} // namespace makebank
