#include "samples/StreamSet.h"

StreamSet::StreamSet (int numStreams)
{
    for (int i = 0; i < numStreams; ++i)
        streams.push_back (std::make_unique<SampleStream>());
}

void StreamSet::start (SampleStream& stream, const DecodedSample& sample) noexcept
{
    const auto generation = stream.begin (sample);

    // Published to the streamer when the scope ends; nothing is written when the queue is full.
    const auto scope = queue.write (1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
        stream.markUnserved();

    scope.forEach ([&] (int index) { requests[(size_t) index] = { &stream, &sample, generation }; });
}

void StreamSet::takeRequests()
{
    const auto scope = queue.read (queue.getNumReady());

    scope.forEach (
        [this] (int index)
        {
            const auto& request = requests[(size_t) index];
            request.stream->take (request.generation, *request.sample);
        });
}
