#pragma once

#include "bankfile/BankReader.h"
#include "plugin/Kaldro5AudioProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

/** The bank the product ships, as the built VST3 bundle holds it (the repository's Resources/KALDRO5
    when no bundle was built). The benchmarks run in a session folder whose Resources/KALDRO5 links to
    it, so that a processor's own search finds the very bank a host's instance plays.
*/
struct ShippedBank
{
    static const ShippedBank& get();

    /** The bank's folder, and the session folder that links to it; made on the first call, without
        reading the bank. The program makes the session its working directory before anything else.
    */
    static juce::File getFolder();
    static juce::File getSession();

    /** Every region's sample file, in bank order; with quick, a sixteenth of them (every sixteenth
        region's), for the quick run's floors that would otherwise decode the whole bank.
    */
    std::vector<juce::File> getSampleFiles (bool quick = false) const;

    /** The framework's float copies of the files getSampleFiles gives (see floatBytes). */
    std::int64_t getFloatBytes (bool quick = false) const;

    /** The attack regions (not the release ones) a note of this velocity can start, in bank order. */
    std::vector<size_t> regionsForVelocity (int midiVelocity) const;

    /** The framework's own sampler sounds for the given regions, as the loader made them before it shared
        samples: each decodes its file again into a private float copy. The framework's synthesiser knows
        no velocity ranges, so it gets only the regions of the velocity it is to play.
    */
    std::vector<juce::SynthesiserSound::Ptr> makeFrameworkSounds (const std::vector<size_t>& regionIndices) const;

    /** Writes a bank file of the given regions alone (their files named by full path), without their
        velocity curves: an engine that loads it gives a note the framework's gain, velocity / 127.
    */
    void writeBankOf (const std::vector<size_t>& regionIndices, const juce::File& bankFileToWrite) const;

    juce::File bankFile;
    std::vector<SampleRegion> regions;
    std::vector<double> sourceSampleRates; // one per region
    int numReleaseRegions = 0;

    // What the framework's sampler sounds hold once decoded: 32-bit floats, at most two channels, and the
    // four guard frames its voice reads past the end, one copy per region. Read from the file headers alone.
    std::int64_t floatBytes = 0;
    std::vector<std::int64_t> regionFloatBytes;

    // What the instrument holds: of each file its head (or all of it, when no longer), one copy per file,
    // as 16-bit integers when the file holds integers of 16 bits or fewer.
    std::int64_t heldBytes = 0;

    // Every sample file's audio as 16-bit PCM (two channels at most), each file once: the bank's size as
    // a sampler that held it whole at the recordings' precision would hold it.
    std::int64_t pcm16Bytes = 0;
    std::vector<juce::File> uniqueFiles;
};

/** Stops the run unless the processor found the shipped bank and decoded every one of its samples. */
void requireWholeBankLoaded (Kaldro5AudioProcessor&);

/** A processor constructed as a host constructs it, checked with requireWholeBankLoaded. */
std::unique_ptr<Kaldro5AudioProcessor> makeLoadedProcessor();

/** Bytes of decoded audio held by the processor's sounds, each shared sample counted once. */
std::int64_t getDecodedBytesHeldBy (Kaldro5AudioProcessor&);
