#pragma once

#include "tuning/TuningSettings.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tuning
{
/** What a tuning makes of the 128 keys: each key's pitch as a ratio to the pitch equal temperament at
    A4 = 440 Hz gives it (the key's recording, made at that pitch, is played that much higher or lower),
    0 for a key the tuning leaves unmapped, which plays nothing. Immutable once made; the audio thread
    only reads it.
*/
struct KeyTable
{
    static constexpr int numKeys = 128;

    TuningSettings settings;
    std::array<double, numKeys> ratio {};

    /** What the window shows: the twelve offsets in cents of the temperament in force, C first, or a
        Scala scale's degrees in cents above its first (the first, 0, included).
    */
    std::vector<double> shownCents;

    /** A Scala scale's description line (empty for a temperament). */
    std::string scaleDescription;

    bool operator== (const KeyTable&) const = default;

    /** The pitch, Hz, at which key sounds in this tuning, against its equal-tempered pitch at 440 Hz; 0
        for an unmapped key.
    */
    double frequency (int key) const noexcept;
};

/** The pitch, Hz, equal temperament at A4 = 440 Hz gives a key. */
double equalTemperedFrequency (int key) noexcept;

struct KeyTableOrError
{
    std::unique_ptr<const KeyTable> table; // null when the tuning could not be made
    std::string error;                     // then why: what is wrong, and with which file
};

/** Makes the table of a tuning. The reference pitch and key are first held to their ranges. A Scala text
    that is not text, is larger than TuningSettings::largestScalaText, or that breaks the Scala format's rules
    gives no table but the reason. Allocates: never on the audio thread.
*/
KeyTableOrError makeKeyTable (const TuningSettings&);

/** The table of equal temperament at 440 Hz: every ratio exactly 1. */
std::unique_ptr<const KeyTable> makeDefaultKeyTable();
} // namespace tuning
