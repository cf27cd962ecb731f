/*
 * Allocates each stream separately and up front, so its address stays fixed while voices and
 * streamer use it.
 */
#include "samples/StreamSet.h"

StreamSet::StreamSet (int numStreams)
{
    for (int i = 0; i < numStreams; ++i)
        streams.push_back (std::make_unique<SampleStream>());
}

void StreamSet::start (SampleStream& stream, const DecodedSample& sample, double framesPerSecond) noexcept
{
    stream.begin (sample, framesPerSecond);
}
