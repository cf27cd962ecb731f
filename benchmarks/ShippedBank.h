#pragma once

#include "bankfile/BankReader.h"
#include "plugin/Kaldro5AudioProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

/** The bank the product ships, as the repository holds it. The benchmarks run with the repository's root
    as their working directory, where the processor's own search finds the same bank.
*/
struct ShippedBank
{
    static const ShippedBank& get();

    std::vector<juce::File> getSampleFiles() const;

    /** The regions a note of this velocity can start, in bank order. */
    std::vector<size_t> regionsForVelocity (int midiVelocity) const;

    /** The framework's own sampler sounds for the given regions, as the loader made them before it shared
        samples: each decodes its file again into a private float copy. The framework's synthesiser knows
        no velocity ranges, so it gets only the regions of the velocity it is to play.
    */
    std::vector<juce::SynthesiserSound::Ptr> makeFrameworkSounds (const std::vector<size_t>& regionIndices) const;

    juce::File bankFile;
    std::vector<SampleRegion> regions;
    std::vector<double> sourceSampleRates; // one per region

    // What the framework's sampler sounds hold once decoded: 32-bit floats, at most two channels, and the
    // four guard frames its voice reads past the end, one copy per region. Read from the file headers alone.
    std::int64_t floatBytes = 0;

    // What the instrument holds: of each file its head (or all of it, when no longer), one copy per file,
    // as 16-bit integers when the file holds integers of 16 bits or fewer.
    std::int64_t heldBytes = 0;
};

/** Stops the run unless the processor found the shipped bank and decoded every one of its samples. */
void requireWholeBankLoaded (Kaldro5AudioProcessor&);

/** A processor constructed as a host constructs it, checked with requireWholeBankLoaded. */
std::unique_ptr<Kaldro5AudioProcessor> makeLoadedProcessor();

/** Bytes of decoded audio held by the processor's sounds, each shared sample counted once. */
std::int64_t getDecodedBytesHeldBy (Kaldro5AudioProcessor&);
