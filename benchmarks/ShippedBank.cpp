#include "ShippedBank.h"

#include "Fatal.h"

const ShippedBank& ShippedBank::get()
{
    static const ShippedBank bank = []
    {
        ShippedBank b;
        b.bankFile = juce::File (KALDRO5_SOURCE_DIR).getChildFile ("Resources/KALDRO5/KALDRO5.sfz");
        b.regions = parseBankFile (b.bankFile);
        requireThat (! b.regions.empty(), "the shipped bank has no regions: " + b.bankFile.getFullPathName().toStdString());

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (const auto& region : b.regions)
        {
            const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (region.sampleFile));
            requireThat (reader != nullptr, "cannot open " + region.sampleFile.getFullPathName().toStdString());

            b.sourceSampleRates.push_back (reader->sampleRate);
            b.decodedBytes += (std::int64_t) juce::jmin (2, (int) reader->numChannels)
                            * (reader->lengthInSamples + 4) * (std::int64_t) sizeof (float);
        }

        return b;
    }();

    return bank;
}

std::vector<juce::File> ShippedBank::getSampleFiles() const
{
    std::vector<juce::File> files;

    for (const auto& region : regions)
        files.push_back (region.sampleFile);

    return files;
}

std::int64_t getDecodedBytesHeldBy (Kaldro5AudioProcessor& processor)
{
    std::int64_t bytes = 0;
    const juce::ScopedLock sl (processor.engine.lock);

    for (int i = 0; i < processor.engine.synth.getNumSounds(); ++i)
        if (auto* sound = dynamic_cast<juce::SamplerSound*> (processor.engine.synth.getSound (i).get()))
            if (auto* data = sound->getAudioData())
                bytes += (std::int64_t) data->getNumChannels() * data->getNumSamples() * (std::int64_t) sizeof (float);

    return bytes;
}

void requireWholeBankLoaded (Kaldro5AudioProcessor& processor)
{
    const auto& bank = ShippedBank::get();

    requireThat (processor.engine.loaded, "the processor found no bank (is the working directory the repository's root?)");
    requireThat (processor.engine.synth.getNumSounds() == (int) bank.regions.size(),
                 "the processor did not load every region of the shipped bank");
    requireThat (getDecodedBytesHeldBy (processor) == bank.decodedBytes,
                 "the processor holds a different amount of audio than the shipped bank decodes to");
}

std::unique_ptr<Kaldro5AudioProcessor> makeLoadedProcessor()
{
    auto processor = std::make_unique<Kaldro5AudioProcessor>();
    requireWholeBankLoaded (*processor);
    return processor;
}
