#pragma once

#include "tuning/Temperaments.h"

#include <functional>
#include <string>

namespace tuning
{
/** How the instrument is tuned: the reference pitch of A4, a temperament on one of the twelve keys, or a
    Scala scale with an optional keyboard mapping (their files' text). Saved with the project.
*/
struct TuningSettings
{
    static constexpr double defaultA4 = 440.0;
    static constexpr double lowestA4 = 415.0;
    static constexpr double highestA4 = 466.0;
    static constexpr double a4Step = 0.1;

    /** The largest Scala file read, bytes. */
    static constexpr size_t largestScalaText = 64 * 1024;

    double a4 = defaultA4;
    Temperament temperament = Temperament::equal;
    int key = 0;          // the pitch class the temperament's C is moved to, C = 0 to B = 11
    std::string scl, kbm; // only for Temperament::scala; kbm may be empty

    /** The names of the files the Scala texts were read from, as the window shows them (empty when not
        known). They name the tuning; they do not change what it plays.
    */
    std::string sclName, kbmName;

    bool operator== (const TuningSettings& other) const
    {
        // The reference is compared exactly: a tuning read back from a saved project must be the same one.
        return std::equal_to<double>() (a4, other.a4) && temperament == other.temperament && key == other.key
            && scl == other.scl && kbm == other.kbm && sclName == other.sclName && kbmName == other.kbmName;
    }

    /** Whether it plays every key where equal temperament at 440 Hz puts it. */
    bool isDefault() const noexcept { return *this == TuningSettings {}; }
};

/** The reference pitch held to 415 to 466 Hz and rounded to its 0.1 Hz step; a value that is no number
    gives the default.
*/
double clampA4 (double) noexcept;

/** The key held to 0 to 11. */
int clampKey (int) noexcept;
} // namespace tuning
