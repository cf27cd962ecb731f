#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kaldro5::render
{
struct RenderOptions
{
    juce::File module;   // the .vst3 bundle to load
    juce::File midiFile; // empty: the built-in demo phrase
    juce::File output;
    double sampleRate = 44100.0;
    int blockSize = 512;
    int numChannels = 2;
    int bitsPerSample = 24;
    double tailSeconds = 2.0;
    std::optional<float> volumeDb;
    std::optional<float> reverbPercent;
    juce::File loadState;
    juce::File saveState;
    bool showProgress = true;
};

/** The bundle the renderer loads when none is named: the user's installed copy first. */
juce::File defaultModulePath();

/** Parses the command line (without the program name). On failure returns nothing and says why. */
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error, bool& wantsHelp);

juce::String renderUsage();
} // namespace kaldro5::render
