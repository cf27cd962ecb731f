#include "bank/BankReader.h"
#include "bank/SampleEngine.h"

namespace
{
constexpr double attackSeconds = 0.02;
constexpr double releaseSeconds = 0.18;

juce::BigInteger noteRange (const SampleRegion& region)
{
    juce::BigInteger notes;
    notes.setRange (region.lowKey, region.highKey - region.lowKey + 1, true);
    return notes;
}

// A decoder that reports no frames or no positive rate gives a sound without audio data, which the
// framework's voice would still read from as if it held some; such files are left out of the bank.
bool holdsAudio (const juce::AudioFormatReader& reader)
{
    return reader.lengthInSamples > 0 && reader.sampleRate > 0.0;
}
} // namespace

bool SampleEngine::loadBank (const juce::File& bankFile)
{
    loaded = false;

    if (bankFile.getFullPathName().isEmpty() || ! bankFile.existsAsFile())
        return false;

    // Parsing touches only the disk, so it stays outside the lock.
    const auto regions = parseBankFile (bankFile);

    const juce::ScopedLock sl (lock);

    synth.allNotesOff (0, false);
    synth.clearSounds();
    rebuildVoices();

    for (const auto& region : regions)
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (region.sampleFile));

        if (reader == nullptr || ! holdsAudio (*reader))
            continue;

        // One extra second so the sound always holds the whole file, whatever rounding the
        // framework applies to the length.
        const auto maxLengthSeconds = (double) reader->lengthInSamples / juce::jmax (reader->sampleRate, 1.0) + 1.0;

        synth.addSound (new juce::SamplerSound ("KALDRO5",
                                                *reader,
                                                noteRange (region),
                                                region.rootKey,
                                                attackSeconds,
                                                releaseSeconds,
                                                maxLengthSeconds));
    }

    synth.setCurrentPlaybackSampleRate (sampleRate);
    loaded = synth.getNumSounds() > 0;
    return loaded;
}
