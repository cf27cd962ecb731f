/*
 * Rings the strings as feedback delay lines, a vector's worth of neighbouring keys at a time.
 * prepare sizes one block of memory for all the groups' rings, and layOut fills in each lane's
 * coefficients and read distance. process then decides for each group whether it has work, runs it
 * in stretches that end at the silence checks, and folds the lanes into one output. All groups add
 * into the shared sums scratch, so process clears it first and reads it last. Lines start closed:
 * until setInputGain opens one, nothing excites it.
 */
#include "resonance/StringBank.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace
{
// With four lanes, key 61 is lane 1 of group 15. layOut and process go back the other way with g *
// lanes + lane, so the two must stay inverses.
constexpr int groupOf (int key) noexcept
{
    return key / StringBank::lanes;
}

constexpr int laneOf (int key) noexcept
{
    return key % StringBank::lanes;
}
} // namespace

void StringBank::AlignedFloats::assign (size_t size)
{
    // Zeroed by the system: the pages a ring has room for but never reaches (the lines a retuning may
    // lengthen) take no memory.
    storage.reset (static_cast<float*> (std::calloc (size + lanes, sizeof (float))));

    if (storage == nullptr)
        throw std::bad_alloc();

    // The lanes floats allocated beyond size pay for this shift. With 16-byte vectors and an
    // address 8 bytes past a boundary, start moves (16 - 8) / 4 = 2 floats on.
    const auto misalignment = reinterpret_cast<std::uintptr_t> (storage.get()) % (lanes * sizeof (float));
    start = storage.get() + (misalignment == 0 ? 0 : (lanes * sizeof (float) - misalignment) / sizeof (float));
}

StringBank::StringBank() : groups ((size_t) (numKeys / lanes))
{
    // A remainder would leave the highest keys without a group to live in.
    static_assert (numKeys % lanes == 0);

    // No strings yet, every lane silent.
    prepare ({}, 1, 44100.0);
}

void StringBank::prepare (const std::array<std::optional<StringLoop>, numKeys>& loops, int maxSamplesPerCall,
                          double sampleRate, int longestLine)
{
    // The pole follows the rate: at 11025 Hz, exp (-2 pi × 20 / 11025) is about 0.9887. restring
    // leaves it alone, which is why it holds only for the rate given here.
    blockerPole = (float) blockerPoleFor (lowestExcitation, sampleRate);
    maxSamples = juce::jmax (1, maxSamplesPerCall);
    ownScratch.assign ((size_t) (maxSamples * lanes));
    sums.assign ((size_t) (maxSamples * lanes));
    // Fresh groups start with zeroed filter state, and the rings below come zeroed too, so no
    // clear is needed after layOut.
    groups.assign (groups.size(), {});

    // Each group's ring holds its longest line now, or the longest any later restring may give it.
    size_t rows = 0;

    for (size_t g = 0; g < groups.size(); ++g)
    {
        auto longest = juce::jmax (1, longestLine);

        for (int lane = 0; lane < lanes; ++lane)
            if (const auto& loop = loops[g * (size_t) lanes + (size_t) lane]; loop.has_value())
                longest = juce::jmax (longest, loop->delaySamples);

        // One row more than the longest line, because the row being written and the one a full
        // line behind it must both exist.
        groups[g].capacity = longest + 1;
        // Counted in floats and always a whole number of vectors, so every group's ring starts
        // aligned.
        groups[g].offset = rows * (size_t) lanes;
        // Twice the capacity, for the second copy of each row: a longest line of 100 samples takes
        // 202 rows.
        rows += 2 * (size_t) groups[g].capacity;
    }

    rings.assign (rows * (size_t) lanes);
    layOut (loops);
}

void StringBank::restring (const std::array<std::optional<StringLoop>, numKeys>& loops) noexcept
{
    // The layout goes first because clear wipes only the rows the group now uses. The other way
    // round, a line that grew would read old samples from rows left unwiped.
    layOut (loops);
    clear();
}

// Sets coefficients and geometry only; the ring's contents are left to the caller, which must see
// that they are zero. It relies on capacity and offset from prepare.
void StringBank::layOut (const std::array<std::optional<StringLoop>, numKeys>& loops) noexcept
{
    for (size_t g = 0; g < groups.size(); ++g)
    {
        auto& group = groups[g];
        int delay[lanes] {};
        int longest = 1;

        for (int lane = 0; lane < lanes; ++lane)
        {
            const auto key = (int) g * lanes + lane;
            const auto& given = loops[(size_t) key];
            // A line longer than the ring leaves its key without a string.
            const auto* loop = given.has_value() && given->delaySamples < group.capacity ? &*given : nullptr;

            present[(size_t) key] = loop != nullptr;
            // A lane without a string gets the shortest line and zero gains, so it can run beside
            // its neighbours and yield only zeros.
            delay[lane] = loop != nullptr ? loop->delaySamples : 1;
            group.allpass[lane] = loop != nullptr ? loop->allpass : 0.0f;
            group.lossPole[lane] = loop != nullptr ? loop->lossPole : 0.0f;
            group.lossGain[lane] = loop != nullptr ? loop->lossGain : 0.0f;
            group.inputGain[lane] = 0.0f;
            group.silent[lane] = true;
            longest = juce::jmax (longest, delay[lane]);
        }

        // Known only once every lane's delay has been seen, hence the second loop below. It cannot
        // exceed capacity, since longer lines were refused above.
        group.rows = longest + 1;
        group.nextRow = 0;

        for (int lane = 0; lane < lanes; ++lane)
            group.readOffset[lane] = (group.rows - delay[lane]) * lanes + lane;
    }
}

bool StringBank::hasString (int key) const noexcept
{
    return key >= 0 && key < numKeys && present[(size_t) key];
}

void StringBank::setInputGain (int key, float gain) noexcept
{
    // Also turns away keys outside the range, so the group index below is always valid. A gain of
    // 0 stops new excitation, but what is on the line rings on.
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
    // An open string counts even while silent, since the next samples may excite it.
    for (const auto& group : groups)
        for (int lane = 0; lane < lanes; ++lane)
            if (! group.silent[lane] || group.inputGain[lane] > 0.0f)
                return true;

    return false;
}

void StringBank::process (const float* common, const std::array<const float*, numKeys>& own, float* output,
                          int numSamples, juce::int64 firstIndex) noexcept
{
    jassert (numSamples <= maxSamples);
    numSamples = juce::jmin (numSamples, maxSamples);

    // Exact zeros only: the faintest input still wakes the open strings.
    const auto commonIsSilent =
        std::all_of (common, common + numSamples, [] (float x) { return juce::exactlyEqual (x, 0.0f); });

    std::fill_n (sums.data(), numSamples * lanes, 0.0f);

    for (size_t g = 0; g < groups.size(); ++g)
    {
        auto& group = groups[g];
        const auto firstKey = (int) g * lanes;

        bool ringing = false, excited = false, hasOwn = false;

        for (int lane = 0; lane < lanes; ++lane)
        {
            const auto open = group.inputGain[lane] > 0.0f;
            const auto heard = open && (! commonIsSilent || own[(size_t) (firstKey + lane)] != nullptr);
            // A closed string's own signal would be multiplied by 0, so it does not make the group
            // take the slower path.
            hasOwn = hasOwn || (open && own[(size_t) (firstKey + lane)] != nullptr);

            // Excited now, it may ring from now on.
            group.silent[lane] = group.silent[lane] && ! heard;
            ringing = ringing || ! group.silent[lane];
            excited = excited || heard;
        }

        // The group's row stays where it is; with every lane cleared, it makes no difference where
        // the ring resumes.
        if (! ringing && ! excited)
            continue;

        if (! hasOwn)
        {
            processGroup (group, common, nullptr, numSamples, firstIndex);
            continue;
        }

        // The group's own signals side by side, a lane per string (0 for a string without one).
        auto* lanesOfOwn = ownScratch.data();

        for (int lane = 0; lane < lanes; ++lane)
        {
            const auto* signal = own[(size_t) (firstKey + lane)];

            for (int i = 0; i < numSamples; ++i)
                lanesOfOwn[i * lanes + lane] = signal != nullptr ? signal[i] : 0.0f;
        }

        processGroup (group, common, lanesOfOwn, numSamples, firstIndex);
    }

    // Adding across the lanes once per sample here, not once per group, keeps the groups' inner
    // loop free of it.
    for (int i = 0; i < numSamples; ++i)
        output[i] += Vector::fromRawArray (sums.data() + i * lanes).sum();
}

void StringBank::processGroup (Group& group, const float* common, const float* ownLanes, int numSamples,
                               juce::int64 firstIndex) noexcept
{
    // In runs that end where the silence checks fall.
    for (int done = 0; done < numSamples;)
    {
        // With firstIndex 1000 and 100 samples, 1000 % 512 = 488 leaves 24 to the check: a run of
        // 24, a check at 1024, then a run of 76 without one.
        const auto toCheck = silenceCheckInterval - (int) ((firstIndex + done) % silenceCheckInterval);
        const auto count = juce::jmin (numSamples - done, toCheck);

        if (ownLanes != nullptr)
            run<true> (group, common + done, ownLanes + done * lanes, sums.data() + done * lanes, count);
        else
            run<false> (group, common + done, nullptr, sums.data() + done * lanes, count);
        done += count;

        if (count == toCheck)
            checkSilence (group);
    }
}

template<bool withOwn>
void StringBank::run (Group& group, const float* common, const float* ownLanes, float* out, int numSamples) noexcept
{
    const auto allpass = Vector::fromRawArray (group.allpass);
    const auto pole = Vector::fromRawArray (group.lossPole);
    const auto gain = Vector::fromRawArray (group.lossGain);
    const auto inputGain = Vector::fromRawArray (group.inputGain);
    const auto blockerPoleVector = Vector::expand (blockerPole);

    // State is worked on in local copies and stored back after the loop.
    auto blockerIn = Vector::fromRawArray (group.blockerIn);
    auto blockerOut = Vector::fromRawArray (group.blockerOut);
    auto allpassIn = Vector::fromRawArray (group.allpassIn);
    auto allpassOut = Vector::fromRawArray (group.allpassOut);
    auto loss = Vector::fromRawArray (group.loss);

    auto* const ring = rings.data() + group.offset;
    const auto rows = group.rows;
    const auto secondCopy = rows * lanes;
    // For delays of 100 and 98, rows is 101 and the second lane reads 3 rows ahead, which is 98
    // behind modulo 101. The furthest read stays inside the second copy because no delay is below
    // 1.
    auto row = group.nextRow;

    int readOffset[lanes];
    std::copy (group.readOffset, group.readOffset + lanes, readOffset);

    alignas (16) float returned[lanes];

    for (int i = 0; i < numSamples; ++i)
    {
        auto* const written = ring + row * lanes;

        // Each lane reads from a different row, so this cannot be one vector load.
        for (int lane = 0; lane < lanes; ++lane)
            returned[lane] = written[readOffset[lane]];

        // What comes back along the line: delayed by the allpass's fraction, then the trip's loss.
        const auto back = Vector::fromRawArray (returned);
        const auto delayed = allpass * back + allpassIn - allpass * allpassOut;
        allpassIn = back;
        allpassOut = delayed;
        loss = pole * loss + gain * delayed;

        auto excitation = Vector::expand (common[i]);

        if constexpr (withOwn)
            excitation = excitation - Vector::fromRawArray (ownLanes + i * lanes);

        // What reaches the string, without its constant part: y = x - x[-1] + pole × y[-1].
        excitation = inputGain * excitation;
        const auto blocked = excitation - blockerIn + blockerPoleVector * blockerOut;
        blockerIn = excitation;
        blockerOut = blocked;

        const auto next = loss + blocked;
        // Written after the read above, to both copies, so a later read finds the sample on
        // whichever side of the wrap it falls.
        next.copyToRawArray (written);
        next.copyToRawArray (written + secondCopy);

        if (++row == rows)
            row = 0;

        (Vector::fromRawArray (out + i * lanes) + back).copyToRawArray (out + i * lanes);
    }

    blockerIn.copyToRawArray (group.blockerIn);
    blockerOut.copyToRawArray (group.blockerOut);
    allpassIn.copyToRawArray (group.allpassIn);
    allpassOut.copyToRawArray (group.allpassOut);
    loss.copyToRawArray (group.loss);
    group.nextRow = row;
}

void StringBank::checkSilence (Group& group) noexcept
{
    // The loudest each lane's ring (which holds at least its whole line) and state hold.
    const auto* ring = rings.data() + group.offset;
    const auto magnitude = [] (Vector v) { return Vector::max (v, Vector::expand (0.0f) - v); };
    auto loudest = Vector::expand (0.0f);

    for (int row = 0; row < group.rows; ++row)
        loudest = Vector::max (loudest, magnitude (Vector::fromRawArray (ring + row * lanes)));

    // The allpass's last input needs no look: it was read from a row the ring still holds.
    for (const auto* state : { group.blockerOut, group.allpassOut, group.loss })
        loudest = Vector::max (loudest, magnitude (Vector::fromRawArray (state)));

    alignas (16) float peaks[lanes];
    loudest.copyToRawArray (peaks);

    // Nothing audible can come back from a lane this quiet.
    for (int lane = 0; lane < lanes; ++lane)
        if (! group.silent[lane] && peaks[lane] < silentLevel)
            clearLane (group, lane);
}

void StringBank::clearLane (Group& group, int lane) noexcept
{
    auto* ring = rings.data() + group.offset;

    // Both copies, stepping a whole row at a time so that the neighbouring lanes ring on
    // undisturbed.
    for (int row = 0; row < 2 * group.rows; ++row)
        ring[row * lanes + lane] = 0.0f;

    group.blockerIn[lane] = group.blockerOut[lane] = 0.0f;
    group.allpassIn[lane] = group.allpassOut[lane] = group.loss[lane] = 0.0f;
    group.silent[lane] = true;
}

void StringBank::clear() noexcept
{
    // Gains and layout stay, so an open string can be excited again at once.
    for (auto& group : groups)
        for (int lane = 0; lane < lanes; ++lane)
            clearLane (group, lane);
}
