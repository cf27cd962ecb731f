#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <memory>

/** A stream that ends at its source's first failed read.

    A file stream whose read fails (a disk error, a file on a network share that went away) returns no bytes
    without reaching its end, and loops that read until the stream is exhausted, the framework's decoders'
    among them, then read nothing forever. Through this stream a read that brings nothing before the
    source's end leaves it exhausted for good: every later read brings nothing and every seek fails. Such a
    read also sets errno, as fread does on an error: the Ogg decoder, whose reads are modelled on fread,
    tells an error from the end only so, and would otherwise look for its pages in nothing forever.
*/
class FailSafeInputStream final : public juce::InputStream
{
public:
    explicit FailSafeInputStream (std::unique_ptr<juce::InputStream> sourceToUse) : source (std::move (sourceToUse))
    {
        jassert (source != nullptr);
    }

    /** True once a read of the source has failed. */
    bool hasFailed() const noexcept { return failed; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return failed || source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return ! failed && source->setPosition (newPosition); }

    int read (void* destination, int maxBytes) override
    {
        if (maxBytes <= 0)
            return 0;

        if (failed)
            return (errno = EIO), 0;

        const auto got = source->read (destination, maxBytes);

        if (got > 0)
            return got;

        // Nothing at the end is the end; nothing before it is a failure.
        failed = ! source->isExhausted();

        if (failed)
            errno = EIO;

        return 0;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FailSafeInputStream)
};
