#include "VelocityMap.h"
#include "Formatting.h"
#include "Recordings.h"

#include <cmath>
#include <tuple>

namespace makebank
{
namespace
{
// Written gains have six decimals; two that should give the same level may differ by this much.
constexpr double roundingDb = 0.001;

double gainOfDb (double db)
{
    return std::pow (10.0, db / 20.0);
}

/** A written number read back as the instrument reads it: the framework's reader, the same in every locale. */
double readNumber (const std::string& text)
{
    const juce::String value (text);
    auto end = value.getCharPointer();
    return juce::CharacterFunctions::readDoubleValue (end);
}

/** The gain the instrument plays a written one at: clamped to 0..1 and kept as a float. */
float readGain (const std::string& text)
{
    return (float) juce::jlimit (0.0, 1.0, readNumber (text));
}
} // namespace

std::string gainToText (double gain)
{
    return format ("%.6f", juce::jlimit (0.0, 1.0, gain));
}

VelocityMap makeVelocityMap (int key, const std::array<double, numLayers>& measuredDb,
                             const std::array<double, numLayers>& centroidHz)
{
    VelocityMap map;
    map.key = key;
    map.measuredDb = measuredDb;
    map.centroidHz = centroidHz;

    // The tone should brighten as the touch gets harder. A layer whose tone is brighter than that of a
    // louder layer played after it (the softest recordings of some keys carry more hammer than the next
    // ones) is passed over: it keeps its two velocities, played barely louder than the layer below, so the
    // layers heard over the rest of the range brighten from one to the next.
    auto darkestAbove = centroidHz[numLayers - 1];
    for (int i = numLayers - 2; i >= 0; --i)
    {
        map.passedOver[(size_t) i] = centroidHz[(size_t) i] >= darkestAbove;
        if (! map.passedOver[(size_t) i])
            darkestAbove = centroidHz[(size_t) i];
    }

    // A gain can only lower a layer, so a layer measured louder than (or about as loud as) a layer above it
    // is played a little quieter than that one: the levels the layers are used at rise from layer to layer.
    map.usableDb[numLayers - 1] = measuredDb[numLayers - 1];
    for (int i = numLayers - 2; i >= 0; --i)
        map.usableDb[(size_t) i] = juce::jmin (measuredDb[(size_t) i], map.usableDb[(size_t) i + 1] - layerSpacingDb);

    // Passed-over layers rise only a little above the layer below them; a passed-over softest layer plays
    // just above velocity 1's level, which stays where it would be, and the next layer rises from there.
    const auto softestFromDb = map.usableDb[0] - softestMarginDb;
    if (map.passedOver[0])
        map.usableDb[0] = softestFromDb + layerSpacingDb;
    for (size_t i = 1; i < numLayers - 1; ++i)
        if (map.passedOver[i])
            map.usableDb[i] = juce::jmin (map.usableDb[i], map.usableDb[i - 1] + layerSpacingDb);

    // The note's level runs from softestMarginDb below the softest layer (velocity 1) to the loudest layer
    // at full gain (velocity 127), in 126 steps. Each layer takes the share of those steps its stretch of
    // level needs, handing over to the next layer where the level reaches its own; every layer keeps at
    // least two velocities. Steps go one at a time to the layer whose steps are largest, which makes the
    // largest step as small as it can be: in effect a level linear in velocity.
    std::array<double, numLayers> span {};
    span[0] = map.usableDb[0] - softestFromDb;
    for (size_t i = 1; i < numLayers; ++i)
        span[i] = map.usableDb[i] - map.usableDb[i - 1];

    std::array<int, numLayers> steps {};
    steps.fill (2);
    steps[0] = 1; // velocity 1 is the softest layer's first, so its two velocities make one step
    int given = 0;
    for (const auto s : steps)
        given += s;

    // No layer takes more than a fifth of the velocities, so that where one stretch of level is wide (a
    // soft layer far above velocity 1's level, say) the next dynamics still come in along the way.
    for (; given < 126; ++given)
    {
        size_t widest = numLayers;
        for (size_t i = 0; i < numLayers; ++i)
            if (! map.passedOver[i] && steps[i] < maxStepsPerLayer
                && (widest == numLayers || span[i] / steps[i] > span[widest] / steps[widest]))
                widest = i;
        ++steps[widest == numLayers ? numLayers - 1 : widest];
    }

    int velocity = 1;
    for (size_t i = 0; i < numLayers; ++i)
    {
        const auto count = i == 0 ? steps[i] + 1 : steps[i];
        map.lowVelocity[i] = velocity;
        map.highVelocity[i] = velocity + count - 1;

        for (int j = 0; j < count; ++j, ++velocity)
        {
            // The softest layer rises from the margin below its level; every other starts one step above the
            // level of the layer below; each reaches its own usable level at its top velocity.
            const auto target =
                i == 0 ? softestFromDb + span[0] * j / steps[0] : map.usableDb[i - 1] + span[i] * (j + 1) / count;
            map.targetDb[(size_t) velocity] = target;
            map.layer[(size_t) velocity] = (int) i;
            map.gainText[(size_t) velocity] = gainToText (gainOfDb (target - measuredDb[i]));
            map.predictedDb[(size_t) velocity] = measuredDb[i] + decibels (readGain (map.gainText[(size_t) velocity]));
        }
    }

    map.largestStep = -1000.0;
    map.smallestStep = 1000.0;
    for (int v = 2; v <= 127; ++v)
    {
        const auto step = map.predictedDb[(size_t) v] - map.predictedDb[(size_t) v - 1];
        if (step > map.largestStep)
            std::tie (map.largestStep, map.largestStepInto) = std::pair (step, v);
        if (step < map.smallestStep)
            std::tie (map.smallestStep, map.smallestStepInto) = std::pair (step, v);
    }

    return map;
}

std::string checkVelocityMap (const VelocityMap& map)
{
    const auto where = "key " + std::to_string (map.key) + ": ";

    if (map.lowVelocity[0] != 1 || map.highVelocity[numLayers - 1] != 127)
        return where + "the layers do not cover velocities 1..127";

    for (size_t i = 0; i < numLayers; ++i)
    {
        if (map.highVelocity[i] - map.lowVelocity[i] < 1)
            return where
                + format ("layer %d, from velocity %d, has fewer than two velocities", (int) i + 1, map.lowVelocity[i]);
        if (i > 0 && map.lowVelocity[i] != map.highVelocity[i - 1] + 1)
            return where + format ("a gap or overlap between layers %d and %d", (int) i, (int) i + 1);
    }

    for (int v = 1; v <= 127; ++v)
    {
        const auto& text = map.gainText[(size_t) v];
        const auto gain = readNumber (text);
        if (! (gain > 0.0 && gain <= 1.0))
            return where + "velocity " + std::to_string (v) + " has gain " + text + ", outside 0..1";
        if (map.layer[(size_t) v] < 0 || map.layer[(size_t) v] >= numLayers
            || v < map.lowVelocity[(size_t) map.layer[(size_t) v]]
            || v > map.highVelocity[(size_t) map.layer[(size_t) v]])
            return where + format ("velocity %d is not in the range of its layer %d", v, map.layer[(size_t) v] + 1);
    }

    for (int v = 2; v <= 127; ++v)
    {
        const auto step = map.predictedDb[(size_t) v] - map.predictedDb[(size_t) v - 1];
        if (step > largestStepDb)
            return where
                + format ("the level rises %.3f dB from velocity %d to %d (at most %.1f)", step, v - 1, v,
                          largestStepDb);
        if (step < -roundingDb)
            return where + format ("the level falls %.3f dB from velocity %d to %d", -step, v - 1, v);
    }

    return {};
}

std::vector<std::pair<int, std::string>> releaseCurve (const VelocityMap& map)
{
    std::vector<std::pair<int, std::string>> points;

    for (int v = 1; v <= 127; v = v == 125 ? 127 : v + 4)
        points.emplace_back (v, gainToText (gainOfDb (map.targetDb[(size_t) v] - map.targetDb[127])));

    return points;
}
} // namespace makebank
