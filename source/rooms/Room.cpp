#include "rooms/Room.h"

#include <algorithm>
#include <cmath>

namespace rooms
{
namespace
{
// Below this level (-120 dB against full scale) the tail is inaudible under any gain the output applies.
constexpr float silentLevel = 1.0e-6f;

// The diffusers' delays for a hall, in seconds: mutually unrelated, growing, each under 10 ms so that
// the first arrival is already dense; the gain is high enough to smear and low enough not to ring.
constexpr std::array<double, 4> diffuserSeconds { 0.00153, 0.00271, 0.00419, 0.00637 };
constexpr float diffuserGain = 0.68f;
} // namespace

void Room::prepare (const RoomDesign& design, double sampleRate, int)
{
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

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];
        inputSilent = inputSilent && ! (std::abs (in) > 0.0f);

        const auto delayed = preDelay.read (preDelaySamples);
        preDelay.push (in);

        auto diffused = delayed;
        for (auto& d : diffusers)
            diffused = d.process (diffused);

        const auto [l, r] = fdn.process (diffused);
        const auto outL = outputGain * toneHigh[0].process (toneLow[0].process (l));
        const auto outR = outputGain * toneHigh[1].process (toneLow[1].process (r));
        loudest = std::max (loudest, std::max (std::abs (outL), std::abs (outR)));

        if (right != nullptr)
        {
            left[i] = outL;
            right[i] = outR;
        }
        else
        {
            left[i] = 0.70710678f * (outL + outR);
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
