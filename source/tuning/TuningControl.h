#pragma once

#include "tuning/KeyTableExchange.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace tuning
{
/** The tuning in force, on the message thread's side: whoever changes it (the window, a restored state)
    goes through here, which makes the new key table and hands a copy to the audio thread's exchange. A
    tuning that cannot be made leaves the one in force as it was.
*/
class TuningControl final
{
public:
    explicit TuningControl (KeyTableExchange& audioSide);

    /** Puts the tuning in force; returns why not when it cannot be made (what is wrong with which file),
        and then changes nothing. The tuning in force again changes nothing, and leaves the strings ringing.
    */
    std::string set (const TuningSettings&);

    /** As set, but a Scala tuning that cannot be made falls back to equal temperament at its reference
        pitch: for a saved state, which must always restore to something.
    */
    void setOrFallBack (const TuningSettings&);

    /** The tuning in force and its table. */
    std::shared_ptr<const KeyTable> get() const;

    /** Counts every change of the tuning in force, so that a window can tell when to show it again. */
    int getChangeCount() const noexcept { return changes.load(); }

private:
    KeyTableExchange& exchange;
    mutable std::mutex mutex;
    std::shared_ptr<const KeyTable> inForce;
    std::atomic<int> changes { 0 };
};
} // namespace tuning
