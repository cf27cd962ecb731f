#pragma once

#include <juce_core/juce_core.h>

namespace testaudio
{
/** A stream of the given bytes whose reads fail from failAt on, as a file stream's do when its disk fails:
    they bring nothing, and the stream never reaches its end. Each failed read is counted in failedReads.
    After maxFailedReads of them it reports its end after all, so that a loop that would read it forever
    ends, and the count tells how long it went on.
*/
class StallingInputStream final : public juce::InputStream
{
public:
    static constexpr int maxFailedReads = 1000000;

    StallingInputStream (const juce::MemoryBlock& bytes, juce::int64 failAt, int& failedReads);

    juce::int64 getTotalLength() override { return (juce::int64) data.getSize(); }
    bool isExhausted() override;
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    juce::MemoryBlock data;
    juce::int64 failAt;
    juce::int64 position = 0;
    int& failedReads;
};
} // namespace testaudio
