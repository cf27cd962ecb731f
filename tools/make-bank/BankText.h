#pragma once

#include "PianoLibrary.h"
#include "Recordings.h"
#include "VelocityMap.h"

#include <array>
#include <string>
#include <vector>

/** The two text files of the bank: KALDRO5.sfz, which the instrument reads, and CREDITS.txt, which says
    where the recordings come from, under which licence, and what was measured to map them.
*/
namespace makebank
{
/** The layer whose recordings give each key's decay and the pitch its root is chosen by: a middle one,
    loud enough for a clean pitch and soft enough for a long, even decay.
*/
constexpr int referenceLayer = 8;

struct SampledKey
{
    int key = 0;     // the key recorded
    KeyRange range;  // the keys its recordings play
    int rootKey = 0; // pitch_keycenter: the key whose pitch the recordings sound nearest, normally `key`
    std::array<Recording, numLayers> layers;
    VelocityMap velocities;

    const Recording& reference() const { return layers[referenceLayer - 1]; }

    /** A layer's pitch in cents from equal temperament at its root (layer 1..16). */
    double layerTuning (int layer) const;

    /** The middle of the layers' pitches, and how far the layers lie from it at most. */
    double tuningCents() const;
    double tuningSpread() const;

    int documentedTuning() const;     // tuningCents, rounded, as CREDITS.txt gives it
    std::string stringTune() const;   // tuningCents as string_tune writes it ("+4.3")
    std::string releaseDecay() const; // the reference layer's decay as rt_decay writes it ("12.3")
};

struct Bank
{
    std::vector<Package> packages;
    juce::String packagingLicence; // the npm packages' LICENSE file, as published
    std::vector<SampledKey> keys;  // lowest first
    std::array<Recording, lastReleaseKey - firstReleaseKey + 1> releases;

    const SampledKey& keyPlaying (int key) const;
};

juce::String bankDescription (const Bank& bank);
juce::String credits (const Bank& bank);
} // namespace makebank
