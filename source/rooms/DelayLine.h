#pragma once

#include <cstddef>
#include <vector>

namespace rooms
{
/** A ring buffer of a power-of-two size, made at prepare: writing and reading never allocate. */
class DelayLine final
{
public:
    /** Room for delays up to maxDelay samples. Allocates: not on the audio thread. */
    void prepare (int maxDelay)
    {
        std::size_t size = 1;
        while (size < (std::size_t) maxDelay + 2)
            size <<= 1;

        buffer.assign (size, 0.0f);
        mask = size - 1;
        writePos = 0;
    }

    void reset() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

    void push (float x) noexcept
    {
        buffer[writePos] = x;
        writePos = (writePos + 1) & mask;
    }

    /** The sample pushed `delay` pushes ago (1 is the latest). */
    float read (int delay) const noexcept { return buffer[(writePos - (std::size_t) delay) & mask]; }

private:
    std::vector<float> buffer { 0.0f, 0.0f };
    std::size_t mask = 1;
    std::size_t writePos = 0;
};
} // namespace rooms
