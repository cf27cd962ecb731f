#include "resonance/StringBank.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int groupOf (int key) noexcept
{
    return key / StringBank::lanes;
}

constexpr int laneOf (int key) noexcept
{
    return key % StringBank::lanes;
}
} // namespace

StringBank::StringBank()
    : groups ((size_t) (numKeys / lanes))
{
    static_assert (numKeys % lanes == 0);
}

void StringBank::prepare (const std::array<std::optional<StringLoop>, numKeys>& loops, int maxSamples,
                          double sampleRate)
{
    blockerPole = (float) blockerPoleFor (lowestExcitation, sampleRate);

    size_t total = 0;

    for (const auto& loop : loops)
        total += loop.has_value() ? (size_t) loop->delaySamples : 1;

    lines.assign (total, 0.0f);
    ownScratch.assign ((size_t) (juce::jmax (1, maxSamples) * lanes), 0.0f);
    groups.assign (groups.size(), {});

    int offset = 0;

    for (int key = 0; key < numKeys; ++key)
    {
        auto& group = groups[(size_t) groupOf (key)];
        const auto lane = laneOf (key);
        const auto& loop = loops[(size_t) key];

        present[(size_t) key] = loop.has_value();
        group.offset[lane] = offset;
        group.length[lane] = loop.has_value() ? loop->delaySamples : 1;
        group.allpass[lane] = loop.has_value() ? loop->allpass : 0.0f;
        group.lossPole[lane] = loop.has_value() ? loop->lossPole : 0.0f;
        group.lossGain[lane] = loop.has_value() ? loop->lossGain : 0.0f;
        group.silent[lane] = true;
        offset += group.length[lane];
    }
}

bool StringBank::hasString (int key) const noexcept
{
    return key >= 0 && key < numKeys && present[(size_t) key];
}

void StringBank::setInputGain (int key, float gain) noexcept
{
    if (hasString (key))
        groups[(size_t) groupOf (key)].inputGain[laneOf (key)] = gain;
}

void StringBank::setLossGain (int key, float gain) noexcept
{
    if (hasString (key))
        groups[(size_t) groupOf (key)].lossGain[laneOf (key)] = gain;
}

bool StringBank::isAwake() const noexcept
{
    for (const auto& group : groups)
        for (int lane = 0; lane < lanes; ++lane)
            if (! group.silent[lane] || group.inputGain[lane] > 0.0f)
                return true;

    return false;
}

void StringBank::process (const float* common, const std::array<const float*, numKeys>& own, float* output,
                          int numSamples, juce::int64 firstIndex) noexcept
{
    jassert (numSamples <= (int) ownScratch.size() / lanes);
    numSamples = juce::jmin (numSamples, (int) ownScratch.size() / lanes);

    const auto commonIsSilent =
        std::all_of (common, common + numSamples, [] (float x) { return juce::exactlyEqual (x, 0.0f); });

    for (size_t g = 0; g < groups.size(); ++g)
    {
        auto& group = groups[g];
        const auto firstKey = (int) g * lanes;

        bool ringing = false, excited = false, hasOwn = false;

        for (int lane = 0; lane < lanes; ++lane)
        {
            ringing = ringing || ! group.silent[lane];
            const auto open = group.inputGain[lane] > 0.0f;
            hasOwn = hasOwn || (open && own[(size_t) (firstKey + lane)] != nullptr);
            excited = excited || (open && (! commonIsSilent || own[(size_t) (firstKey + lane)] != nullptr));
        }

        if (! ringing && ! excited)
            continue;

        if (! hasOwn)
        {
            processGroup (group, common, nullptr, output, numSamples, firstIndex);
            continue;
        }

        // The group's own signals side by side, a lane per string (0 for a string without one).
        for (int lane = 0; lane < lanes; ++lane)
        {
            const auto* signal = own[(size_t) (firstKey + lane)];

            for (int i = 0; i < numSamples; ++i)
                ownScratch[(size_t) (i * lanes + lane)] = signal != nullptr ? signal[i] : 0.0f;
        }

        processGroup (group, common, ownScratch.data(), output, numSamples, firstIndex);
    }
}

void StringBank::processGroup (Group& group, const float* common, const float* ownLanes, float* output,
                               int numSamples, juce::int64 firstIndex) noexcept
{
    // In runs that end where the silence checks fall.
    for (int done = 0; done < numSamples;)
    {
        const auto toCheck = silenceCheckInterval - (int) ((firstIndex + done) % silenceCheckInterval);
        const auto count = juce::jmin (numSamples - done, toCheck);

        run (group, common + done, ownLanes != nullptr ? ownLanes + done * lanes : nullptr, output + done, count);
        done += count;

        if (count == toCheck)
            checkSilence (group);
    }

    for (int lane = 0; lane < lanes; ++lane)
        if (group.peak[lane] >= silentLevel)
            group.silent[lane] = false;
}

void StringBank::run (Group& group, const float* common, const float* ownLanes, float* output, int numSamples) noexcept
{
    const auto allpass = Vector::fromRawArray (group.allpass);
    const auto pole = Vector::fromRawArray (group.lossPole);
    const auto gain = Vector::fromRawArray (group.lossGain);
    const auto inputGain = Vector::fromRawArray (group.inputGain);

    const auto blockerPoleVector = Vector::expand (blockerPole);

    auto blockerIn = Vector::fromRawArray (group.blockerIn);
    auto blockerOut = Vector::fromRawArray (group.blockerOut);
    auto allpassIn = Vector::fromRawArray (group.allpassIn);
    auto allpassOut = Vector::fromRawArray (group.allpassOut);
    auto loss = Vector::fromRawArray (group.loss);
    auto peak = Vector::fromRawArray (group.peak);

    float* line[lanes];
    int position[lanes], length[lanes];

    for (int lane = 0; lane < lanes; ++lane)
    {
        line[lane] = lines.data() + group.offset[lane];
        position[lane] = group.position[lane];
        length[lane] = group.length[lane];
    }

    alignas (16) float returned[lanes];
    alignas (16) float written[lanes];

    for (int i = 0; i < numSamples; ++i)
    {
        for (int lane = 0; lane < lanes; ++lane)
            returned[lane] = line[lane][position[lane]];

        // What comes back along the line: delayed by the allpass's fraction, then the trip's loss.
        const auto back = Vector::fromRawArray (returned);
        const auto delayed = allpass * back + allpassIn - allpass * allpassOut;
        allpassIn = back;
        allpassOut = delayed;
        loss = pole * loss + gain * delayed;

        auto excitation = Vector::expand (common[i]);

        if (ownLanes != nullptr)
            excitation = excitation - Vector::fromRawArray (ownLanes + i * lanes);

        // What reaches the string, without its constant part: y = x - x[-1] + pole × y[-1].
        excitation = inputGain * excitation;
        const auto blocked = excitation - blockerIn + blockerPoleVector * blockerOut;
        blockerIn = excitation;
        blockerOut = blocked;

        const auto next = loss + blocked;
        next.copyToRawArray (written);

        for (int lane = 0; lane < lanes; ++lane)
        {
            line[lane][position[lane]] = written[lane];

            if (++position[lane] == length[lane])
                position[lane] = 0;
        }

        output[i] += back.sum();
        peak = Vector::max (peak, Vector::max (next, Vector::expand (0.0f) - next));
    }

    blockerIn.copyToRawArray (group.blockerIn);
    blockerOut.copyToRawArray (group.blockerOut);
    allpassIn.copyToRawArray (group.allpassIn);
    allpassOut.copyToRawArray (group.allpassOut);
    loss.copyToRawArray (group.loss);
    peak.copyToRawArray (group.peak);

    for (int lane = 0; lane < lanes; ++lane)
        group.position[lane] = position[lane];
}

void StringBank::checkSilence (Group& group) noexcept
{
    for (int lane = 0; lane < lanes; ++lane)
    {
        const auto quiet = group.peak[lane] < silentLevel;
        group.peak[lane] = 0.0f;
        group.quietSamples[lane] = quiet ? juce::jmin (group.quietSamples[lane] + silenceCheckInterval, 1 << 30) : 0;

        // Everything the line holds was written quietly: nothing audible can come back.
        if (quiet && ! group.silent[lane] && group.quietSamples[lane] >= group.length[lane])
            clearLane (group, lane);
    }
}

void StringBank::clearLane (Group& group, int lane) noexcept
{
    std::fill_n (lines.data() + group.offset[lane], group.length[lane], 0.0f);
    group.blockerIn[lane] = group.blockerOut[lane] = 0.0f;
    group.allpassIn[lane] = group.allpassOut[lane] = group.loss[lane] = group.peak[lane] = 0.0f;
    group.quietSamples[lane] = 0;
    group.silent[lane] = true;
}

void StringBank::clear() noexcept
{
    for (auto& group : groups)
        for (int lane = 0; lane < lanes; ++lane)
            clearLane (group, lane);
}
