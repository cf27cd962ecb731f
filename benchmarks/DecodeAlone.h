#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

/** The floor of loading: the bank's sample files decoded by the framework's readers (the ones the loader
    gets) into buffers of the same shape as the sampler's sounds, and nothing else: no bank file, none of
    the loader's own checks, no processor, no synthesiser.
*/
class DecodeAlone
{
public:
    DecodeAlone();

    /** Decodes every file into buffers that live until release(). */
    void decode (const std::vector<juce::File>& files);

    void release();

    std::int64_t getDecodedBytes() const noexcept { return decodedBytes; }

private:
    juce::AudioFormatManager formats;
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> buffers;
    std::int64_t decodedBytes = 0;
};
