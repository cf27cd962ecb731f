#pragma once

#include "bank/SamplePool.h"

#include <vector>

/** The audio of every file through the pool, the files that are not yet held decoded on several threads
    at once: the calling thread and up to maxThreads - 1 others (by default one thread per core, never
    more than there are files). Returns when every file is done, a null entry for each file that gives no
    sound, in the order of files.

    Each file is one job, so a bank of many files keeps every thread busy; a thread that reaches a file
    another instance is decoding waits for that decode rather than repeating it. Nothing here waits on
    a thread that is itself waiting, so two loads at once cannot deadlock.
*/
std::vector<SamplePool::Sample> decodeInParallel (const std::vector<juce::File>& files, SamplePool& pool,
                                                  int maxThreads = 0);
