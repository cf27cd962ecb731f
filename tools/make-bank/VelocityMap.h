#pragma once

#include "PianoLibrary.h"

#include <array>
#include <string>
#include <vector>

/** How one sampled key answers velocity: which layer plays each velocity 1..127 and at what gain, so the
    note's level rises evenly with velocity while its tone changes from layer to layer.
*/
namespace makebank
{
/** Velocity 1 lies this far below the softest layer at its full level. */
constexpr double softestMarginDb = 7.0;

/** The largest level step between neighbouring velocities the bank may have. */
constexpr double largestStepDb = 0.9;

/** Each layer is played at least this much below the layer above it, so that every velocity step, even
    where two layers measure alike, rises by about half of it: a margin for the hundredths of a decibel
    by which the instrument's resampling moves one recording against another.
*/
constexpr double layerSpacingDb = 0.2;

/** The most velocity steps one layer may take (a fifth of the 126). */
constexpr int maxStepsPerLayer = 25;

struct VelocityMap
{
    int key = 0;
    std::array<double, numLayers> measuredDb {}; // each layer's level: RMS of its first second
    std::array<double, numLayers> usableDb {};   // the highest level each layer is played at (always rises)
    std::array<double, numLayers> centroidHz {}; // each layer's tone: spectral centroid of its first second
    std::array<bool, numLayers> passedOver {};   // brighter than a louder layer: kept to two velocities
    std::array<int, numLayers> lowVelocity {};
    std::array<int, numLayers> highVelocity {};

    std::array<double, 128> targetDb {};      // the level the note is meant to have at velocity 1..127
    std::array<int, 128> layer {};            // 0-based layer at velocity 1..127
    std::array<std::string, 128> gainText {}; // the gain written for velocity 1..127 ("0.812345")
    std::array<double, 128> predictedDb {};   // layer level plus the written gain: what the note will play at

    double largestStep = 0.0; // dB, between neighbouring velocities
    int largestStepInto = 0;  // the velocity it leads into
    double smallestStep = 0.0;
    int smallestStepInto = 0;

    int layerAt (int velocity) const { return layer[(size_t) velocity]; }
};

/** Works out a key's map from its layers' measured levels and tones (softest layer first). */
VelocityMap makeVelocityMap (int key, const std::array<double, numLayers>& measuredDb,
                             const std::array<double, numLayers>& centroidHz);

/** Checks the written map as the instrument will read it: velocities 1..127 covered once, each layer at
    least two velocities, gains within 0..1, and the predicted level rising in steps of at most
    largestStepDb, never falling. Empty when all holds, otherwise what does not.
*/
std::string checkVelocityMap (const VelocityMap& map);

/** The release sound's gains: the key's target level relative to its level at velocity 127, at
    velocities 1, 5, 9, ... 125 and 127, as (velocity, "gain") pairs.
*/
std::vector<std::pair<int, std::string>> releaseCurve (const VelocityMap& map);

/** Six decimals, the C locale's way. */
std::string gainToText (double gain);
} // namespace makebank
