/*
 * Copies bytes into memory and serves them up to a byte offset; a later read short of the end
 * brings nothing and adds one to the caller's counter, which is held by reference and must outlive
 * the stream.
 */
#include "StallingStream.h"

namespace testaudio
{
StallingInputStream::StallingInputStream (const juce::MemoryBlock& bytes, juce::int64 failAtByte, int& failedReadCount)
    : data (bytes),
      failAt (juce::jlimit ((juce::int64) 0, (juce::int64) bytes.getSize(), failAtByte)),
      failedReads (failedReadCount)
{
}

bool StallingInputStream::isExhausted()
{
    return position >= getTotalLength() || failedReads >= maxFailedReads;
}

int StallingInputStream::read (void* destination, int maxBytes)
{
    if (maxBytes <= 0 || position >= getTotalLength())
        return 0;

    // A read crossing failAt is cut short, not failed: with failAt 100 and position 90, asking for
    // 64 gives 10.
    const auto available = (int) juce::jmin ((juce::int64) maxBytes, failAt - position);

    if (available <= 0)
    {
        ++failedReads;
        return 0;
    }

    std::memcpy (destination, static_cast<const char*> (data.getData()) + position, (size_t) available);
    position += available;
    return available;
}

bool StallingInputStream::setPosition (juce::int64 newPosition)
{
    // As a file stream's: a seek always succeeds, the read after it is what fails.
    position = juce::jmax ((juce::int64) 0, newPosition);
    return true;
}
} // namespace testaudio
