#include "bank/BankReader.h"
#include "bank/SampleDecoding.h"
#include "bank/SampleEngine.h"

#include <memory>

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
        SampleProblem problem;
        const auto reader = openSample (formatManager, region.sampleFile, problem);

        if (reader == nullptr)
            continue;

        // One extra second so the sound always holds the whole file, whatever rounding the
        // framework applies to the length.
        const auto maxLengthSeconds = (double) reader->lengthInSamples / juce::jmax (reader->sampleRate, 1.0) + 1.0;

        auto sound = std::make_unique<juce::SamplerSound> ("KALDRO5",
                                                           *reader,
                                                           noteRange (region),
                                                           region.rootKey,
                                                           attackSeconds,
                                                           releaseSeconds,
                                                           maxLengthSeconds);

        // Checked once decoded, so that each file is decoded only once.
        if (reader->usesFloatingPointData && ! holdsPlayableLevels (*sound->getAudioData(), sound->getAudioData()->getNumSamples()))
            continue;

        synth.addSound (sound.release());
    }

    synth.setCurrentPlaybackSampleRate (sampleRate);
    loaded = synth.getNumSounds() > 0;
    return loaded;
}
