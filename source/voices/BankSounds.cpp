#include "voices/BankSounds.h"

#include "bankfile/BankReader.h"
#include "samples/ParallelDecoding.h"
#include "voices/PooledSamplerSound.h"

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

BankSounds::StringTunings tuningsOfStrings (const std::vector<SampleRegion>& regions, const std::vector<bool>& loaded)
{
    BankSounds::StringTunings tunings {};

    for (size_t i = 0; i < regions.size(); ++i)
        if (loaded[i] && ! regions[i].triggersOnRelease)
            for (int key = regions[i].lowKey; key <= regions[i].highKey; ++key)
                tunings[(size_t) key] = regions[i].stringTuneCents;

    return tunings;
}

// The sample files the text names that were not there when it was read: should one appear, the bank
// reads differently.
struct MissingFiles final : public BankReaderListener
{
    std::vector<juce::File> files;

    void lineSkipped (int, const juce::String&, SkipReason reason, const juce::File& sampleFile) override
    {
        if (reason == SkipReason::missingFile)
            files.push_back (sampleFile);
    }
};
} // namespace

std::shared_ptr<const BankSounds> BankSounds::load (const juce::File& bankFile, const juce::MemoryBlock& text,
                                                    double headSeconds)
{
    std::shared_ptr<BankSounds> bank (new BankSounds());
    bank->text = text;

    // Decoded as the framework's loadFileAsString decodes a file's bytes.
    MissingFiles missing;
    const auto regions = parseBankText (juce::String::createStringFromData (text.getData(), (int) text.getSize()),
                                        bankFile.getParentDirectory(), &missing);

    for (const auto& file : missing.files)
        bank->stamps.emplace_back (file, FileStamp {});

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

    // Before the audio is read, so that a file changed while it is read counts as changed.
    for (const auto& file : files)
        bank->stamps.emplace_back (file, FileStamp::of (file));

    const auto samples = decodeInParallel (files, SamplePool::getShared(), 0, {}, heldSeconds);

    for (const auto& sample : samples)
        bank->everyFileGaveSound = bank->everyFileGaveSound && sample != nullptr;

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
        bank->sounds.emplace_back (sound);
        sound->setVelocityResponse (region.lowVelocity, region.highVelocity, region.velocityCurve);

        if (region.triggersOnRelease)
            sound->setTriggersOnRelease (region.releaseDecayDbPerSecond);
    }

    bank->stringTunings = tuningsOfStrings (regions, regionLoaded);
    return bank;
}

bool BankSounds::isCurrent (const juce::MemoryBlock& textNow) const
{
    if (! everyFileGaveSound || textNow != text)
        return false;

    for (const auto& [file, stamp] : stamps)
        if (FileStamp::of (file) != stamp)
            return false;

    return true;
}
