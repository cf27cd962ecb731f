#include "bankfile/BankReader.h"
#include "samples/ParallelDecoding.h"
#include "voices/PooledSamplerSound.h"
#include "voices/SampleEngine.h"

#include <map>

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

// A string for every key an attack region plays, tuned as its recording is; where regions overlap, the
// last one's, as it is the one that holds while the key is down.
std::array<std::optional<float>, OpenStrings::numKeys> stringTunings (const std::vector<SampleRegion>& regions,
                                                                      const std::vector<bool>& loaded)
{
    std::array<std::optional<float>, OpenStrings::numKeys> tunings {};

    for (size_t i = 0; i < regions.size(); ++i)
        if (loaded[i] && ! regions[i].triggersOnRelease)
            for (int key = regions[i].lowKey; key <= regions[i].highKey; ++key)
                tunings[(size_t) key] = regions[i].stringTuneCents;

    return tunings;
}
} // namespace

bool SampleEngine::loadBank (const juce::File& bankFile)
{
    loaded = false;

    if (bankFile.getFullPathName().isEmpty() || ! bankFile.existsAsFile())
        return false;

    // Parsing and decoding touch only the disk and the pool, so they stay outside the lock.
    const auto regions = parseBankFile (bankFile);

    // Each file once, however many regions name it, with a head long enough for the fastest of them: the
    // top of its key range reads the sample fastest, whatever the host's rate.
    std::vector<juce::File> files;
    std::vector<double> heldSeconds;
    std::vector<size_t> fileOfRegion;

    std::map<juce::String, size_t> indexOfFile;

    for (const auto& region : regions)
    {
        const auto [found, isNew] = indexOfFile.try_emplace (region.sampleFile.getFullPathName(), files.size());
        const auto index = found->second;
        fileOfRegion.push_back (index);

        if (isNew)
        {
            files.push_back (region.sampleFile);
            heldSeconds.push_back (0.0);
        }

        heldSeconds[index] =
            juce::jmax (heldSeconds[index], DecodedSample::secondsToHold (headSeconds, region.highKey, region.rootKey));
    }

    const auto samples = decodeInParallel (files, SamplePool::getShared(), 0, {}, heldSeconds);

    const juce::ScopedLock sl (lock);

    // Stops every voice first, so that the old sounds, and the pool's audio only they used, are released
    // here rather than by the audio thread.
    synth.allNotesOff (0, false);
    streamer.dropJobs (streams);
    synth.clearSounds();
    rebuildVoices();

    std::vector<bool> regionLoaded (regions.size(), false);

    for (size_t i = 0; i < regions.size(); ++i)
    {
        const auto& region = regions[i];
        const auto& sample = samples[fileOfRegion[i]];

        if (sample == nullptr)
            continue;

        regionLoaded[i] = true;

        // One extra second so the sound always holds the whole file, whatever rounding the length rule
        // applies.
        const auto maxLengthSeconds = (double) sample->getStatedFrames() / sample->getSourceSampleRate() + 1.0;

        auto* sound = new PooledSamplerSound ("KALDRO5", sample, noteRange (region), region.rootKey, attackSeconds,
                                              releaseSeconds, maxLengthSeconds);
        sound->setVelocityResponse (region.lowVelocity, region.highVelocity, region.velocityCurve);

        if (region.triggersOnRelease)
            sound->setTriggersOnRelease (region.releaseDecayDbPerSecond);

        synth.addSound (sound);
    }

    synth.getOpenStrings().setStrings (openStrings ? stringTunings (regions, regionLoaded)
                                                   : std::array<std::optional<float>, OpenStrings::numKeys> {});
    synth.setCurrentPlaybackSampleRate (sampleRate);
    loaded = synth.getNumSounds() > 0;
    return loaded;
}
