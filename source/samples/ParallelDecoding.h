#pragma once

#include "samples/SamplePool.h"

#include <functional>
#include <vector>

/** Decodes one file with the given decoders; on each decoding thread, with that thread's own decoders. */
using SampleFileDecoder =
    std::function<std::shared_ptr<const DecodedSample> (juce::AudioFormatManager&, const juce::File&)>;

/** The audio of every file through the pool, the files that are not yet held decoded on several threads
    at once: the calling thread and up to maxThreads - 1 others (by default one thread per core, never
    more than there are files). Returns when every file is done, a null entry for each file that gives no
    sound, in the order of files. Of file i only its first heldSeconds[i] seconds are decoded (the rest
    is streamed when played); files past the end of heldSeconds are decoded whole. A decoder that throws drops its file and nothing else: every thread
    goes on to the next file and is joined.

    Each file is one job, so a bank of many files keeps every thread busy; a thread that reaches a file
    another instance is decoding waits for that decode rather than repeating it. Nothing here waits on
    a thread that is itself waiting, so two loads at once cannot deadlock.
*/
std::vector<SamplePool::Sample> decodeInParallel (const std::vector<juce::File>& files, SamplePool& pool,
                                                  int maxThreads = 0, const SampleFileDecoder& decoder = {},
                                                  const std::vector<double>& heldSeconds = {});
