#include "samples/ParallelDecoding.h"

#include <atomic>
#include <thread>

std::vector<SamplePool::Sample> decodeInParallel (const std::vector<juce::File>& files, SamplePool& pool,
                                                  int maxThreads, const SampleFileDecoder& decoder,
                                                  const std::vector<double>& heldSeconds)
{
    std::vector<SamplePool::Sample> samples (files.size());

    if (maxThreads <= 0)
        maxThreads = (int) juce::jmax (1u, std::thread::hardware_concurrency());

    const auto numThreads = juce::jmin (maxThreads, (int) files.size());
    std::atomic<size_t> nextFile { 0 };

    // Nothing may leave a thread: an exception there ends the host's process.
    const auto work = [&]() noexcept
    {
        try
        {
            // A manager per thread: the formats are not documented as safe to share between threads.
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();

            for (auto i = nextFile++; i < files.size(); i = nextFile++)
            {
                const auto held = i < heldSeconds.size() ? heldSeconds[i] : DecodedSample::wholeFile;

                const auto decodeOne = [&] (const juce::File& file) {
                    return decoder ? decoder (formats, file) : DecodedSample::decodeFile (formats, file, nullptr, held);
                };

                try
                {
                    samples[i] = pool.get (files[i], decodeOne, held);
                }
                catch (...)
                {
                    samples[i] = nullptr;
                }
            }
        }
        catch (...)
        {
            // This thread's decoders could not be made; the other threads take the remaining files.
        }
    };

    std::vector<std::thread> helpers;

    try
    {
        for (int i = 1; i < numThreads; ++i)
            helpers.emplace_back (work);
    }
    catch (...)
    {
        // Fewer threads than asked for: the ones running, and this one, do all the work.
    }

    work();

    for (auto& helper : helpers)
        helper.join();

    return samples;
}
