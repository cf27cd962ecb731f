#include "rooms/Room.h"

#include <algorithm>
#include <cmath>

namespace rooms
{
namespace
{
// Below this level (-160 dB against full scale, under a 24-bit output's last bit) the tail is inaudible
// under any gain; far above the denormal range, so clearing here means none is ever computed.
constexpr float silentLevel = 1.0e-8f;

// The diffusers' delays for a hall, in seconds: mutually unrelated, growing, each under 10 ms so that
// the first arrival is already dense; the gain is high enough to smear and low enough not to ring.
constexpr std::array<double, 4> diffuserSeconds { 0.00153, 0.00271, 0.00419, 0.00637 };
constexpr float diffuserGain = 0.68f;
} // namespace

void Room::prepare (const RoomDesign& design, double sampleRate, int maximumBlockSize)
{
    const auto blockSize = (size_t) std::max (1, maximumBlockSize);
    diffused.assign (blockSize, 0.0f);
    wetLeft.assign (blockSize, 0.0f);
    wetRight.assign (blockSize, 0.0f);

    rate = sampleRate;
    fdn.prepare (design, sampleRate);

    preDelaySamples = std::max (1, (int) std::lround (design.preDelay * sampleRate));
    preDelay.prepare (preDelaySamples);

    for (size_t i = 0; i < diffusers.size(); ++i)
        diffusers[i].prepare (primeAtOrAbove ((int) std::lround (diffuserSeconds[i] * design.diffusion * sampleRate)),
                              diffuserGain);

    // Jot's tone corrector: each band's energy grows with its decay; these shelves take that back, so
    // the room colours the piano only through how long each band lasts.
    const auto lowGain = std::sqrt (design.decayMid / design.decayLow);
    const auto highGain = std::sqrt (design.decayMid / design.decayHigh);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        toneLow[ch] = ShelfFilter::lowShelf (design.lowCornerHz, lowGain, sampleRate);
        toneHigh[ch] = ShelfFilter::highShelf (design.highCornerHz, highGain, sampleRate);
    }

    outputGain = (float) design.outputGain;

    const auto longest = fdn.lengths()[FeedbackDelayNetwork::numLines - 1];
    silenceBeforeIdle = preDelaySamples + longest * 2 + (int) (0.05 * sampleRate);
    reset();
}

void Room::reset() noexcept
{
    fdn.reset();
    preDelay.reset();
    for (auto& d : diffusers)
        d.reset();
    for (size_t ch = 0; ch < 2; ++ch)
    {
        toneLow[ch].reset();
        toneHigh[ch].reset();
    }
    idle = true;
    silentSamples = 0;
}

void Room::process (float* left, float* right, int numSamples) noexcept
{
    if (idle)
    {
        bool anySound = false;
        for (int i = 0; i < numSamples && ! anySound; ++i)
            anySound = std::abs (left[i]) > 0.0f || (right != nullptr && std::abs (right[i]) > 0.0f);

        if (! anySound)
            return; // silence in, silence out: the samples already are the response

        idle = false;
        silentSamples = 0;
    }

    float loudest = 0.0f;
    bool inputSilent = true;
    const auto capacity = (int) diffused.size();

    for (int start = 0; start < numSamples; start += capacity)
    {
        const auto n = std::min (capacity, numSamples - start);
        auto* l = left + start;
        auto* r = right != nullptr ? right + start : nullptr;

        for (int i = 0; i < n; ++i)
        {
            const auto in = r != nullptr ? 0.5f * (l[i] + r[i]) : l[i];
            inputSilent = inputSilent && ! (std::abs (in) > 0.0f);

            auto x = preDelay.read (preDelaySamples);
            preDelay.push (in);
            for (auto& d : diffusers)
                x = d.process (x);
            diffused[(size_t) i] = x;
        }

        fdn.process (diffused.data(), wetLeft.data(), wetRight.data(), n);

        for (int i = 0; i < n; ++i)
        {
            const auto outL = outputGain * toneHigh[0].process (toneLow[0].process (wetLeft[(size_t) i]));
            const auto outR = outputGain * toneHigh[1].process (toneLow[1].process (wetRight[(size_t) i]));
            loudest = std::max (loudest, std::max (std::abs (outL), std::abs (outR)));

            if (r != nullptr)
            {
                l[i] = outL;
                r[i] = outR;
            }
            else
            {
                l[i] = 0.70710678f * (outL + outR);
            }
        }
    }

    // Silent for longer than a sound can hide in the lines: cleared, so no denormal is ever computed.
    if (inputSilent && loudest < silentLevel)
    {
        silentSamples += numSamples;
        if (silentSamples > silenceBeforeIdle)
            reset();
    }
    else
    {
        silentSamples = 0;
    }
}
} // namespace rooms
