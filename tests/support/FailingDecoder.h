#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace testaudio
{
/** A decoder that opens any file ending in ".throws" or ".nomemory" as 1000 frames of 16-bit mono audio at
    44.1 kHz, then fails while decoding it: a ".throws" file with an exception of its own, a ".nomemory"
    file with std::bad_alloc, as a broken decoder or a full memory would.
*/
class FailingDecoder final : public juce::AudioFormat
{
public:
    FailingDecoder();

    juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
} // namespace testaudio
