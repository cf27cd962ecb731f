/*
 * Threads claim file indices from one shared atomic counter and write each result into that
 * index's slot, so order holds without a lock or sorting.
 */
#include "bank/ParallelDecoding.h"

#include <atomic>
#include <thread>

std::vector<SamplePool::Sample> decodeInParallel (const std::vector<juce::File>& files, SamplePool& pool,
                                                  int maxThreads)
{
    std::vector<SamplePool::Sample> samples (files.size());

    // hardware_concurrency may return 0 when the count is unknown.
    if (maxThreads <= 0)
        maxThreads = (int) juce::jmax (1u, std::thread::hardware_concurrency());

    const auto numThreads = juce::jmin (maxThreads, (int) files.size());
    std::atomic<size_t> nextFile { 0 };

    const auto work = [&]
    {
        // A manager per thread: the formats are not documented as safe to share between threads.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        const auto decoder = [&formats] (const juce::File& file) { return DecodedSample::decodeFile (formats, file); };

        for (auto i = nextFile++; i < files.size(); i = nextFile++)
            samples[i] = pool.get (files[i], decoder);
    };

    std::vector<std::thread> helpers;

    // Starts at 1 because the caller works too: 3 files and 8 threads give two helpers.
    for (int i = 1; i < numThreads; ++i)
        helpers.emplace_back (work);

    work();

    // The helpers use this function's locals by reference, so they must end first.
    for (auto& helper : helpers)
        helper.join();

    return samples;
}
