#include "DecodeAlone.h"

#include "Fatal.h"

DecodeAlone::DecodeAlone()
{
    formats.registerBasicFormats();
}

void DecodeAlone::release()
{
    buffers.clear();
    decodedBytes = 0;
}

void DecodeAlone::decode (const std::vector<juce::File>& files)
{
    release();

    for (const auto& file : files)
    {
        // The framework's reader and nothing of ours: whatever the loader does around it is what the ratio shows.
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        requireThat (reader != nullptr, "cannot open " + file.getFullPathName().toStdString());

        // The sampler's sound reads four frames past the end, as guard frames for its interpolation.
        const auto numFrames = (int) reader->lengthInSamples + 4;
        auto buffer = std::make_unique<juce::AudioBuffer<float>> (juce::jmin (2, (int) reader->numChannels), numFrames);
        reader->read (buffer.get(), 0, numFrames, 0, true, true);

        decodedBytes += (std::int64_t) buffer->getNumChannels() * numFrames * (std::int64_t) sizeof (float);
        buffers.push_back (std::move (buffer));
    }
}
