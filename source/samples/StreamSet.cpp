#include "samples/StreamSet.h"

StreamSet::StreamSet (int numStreams)
{
    for (int i = 0; i < numStreams; ++i)
        streams.push_back (std::make_unique<SampleStream>());
}

void StreamSet::start (SampleStream& stream, const DecodedSample& sample) noexcept
{
    stream.begin (sample);
}

void StreamSet::takeRequests() noexcept
{
    for (auto& stream : streams)
        stream->takeRequest();
}
