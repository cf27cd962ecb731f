#include "bank/SampleDecoding.h"

std::unique_ptr<juce::AudioFormatReader> openSample (juce::AudioFormatManager& formats, const juce::File& file,
                                                     SampleProblem& problem)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        problem = SampleProblem::noDecoder;
        return nullptr;
    }

    // A decoder that reports no frames or no positive rate gives a sound without audio data, which the
    // framework's voice would still read from as if it held some; such files are left out.
    if (reader->lengthInSamples <= 0 || ! (reader->sampleRate > 0.0))
    {
        problem = SampleProblem::noAudio;
        return nullptr;
    }

    problem = SampleProblem::none;
    return reader;
}
