/*
 * Builds the key table for a requested tuning without the lock, then compares, publishes a copy
 * and swaps the shared table under it, so a failed tuning touches nothing and a table already
 * handed out lives on with its holder.
 */
#include "tuning/TuningControl.h"

namespace tuning
{
namespace
{
TuningSettings unnamed (TuningSettings settings)
{
    settings.sclName.clear();
    settings.kbmName.clear();
    return settings;
}

bool playsAlike (const TuningSettings& a, const TuningSettings& b)
{
    return unnamed (a) == unnamed (b);
}
} // namespace

TuningControl::TuningControl (KeyTableExchange& audioSide) : exchange (audioSide), inForce (makeDefaultKeyTable()) {}

std::string TuningControl::set (const TuningSettings& settings)
{
    auto made = makeKeyTable (settings);

    if (made.table == nullptr)
        return made.error;

    const std::scoped_lock sl (mutex);

    if (made.table->settings == inForce->settings)
        return {};

    // The same tuning under other file names is only named anew: the keys and the ringing strings stay.
    if (! playsAlike (made.table->settings, inForce->settings))
        exchange.publish (std::make_unique<const KeyTable> (*made.table));

    // Comes after the copy above, which still reads made.table; the move leaves that pointer null.
    inForce = std::move (made.table);
    ++changes;
    return {};
}

void TuningControl::setOrFallBack (const TuningSettings& settings)
{
    if (set (settings).empty())
        return;

    // Only the pitch is carried over: the default temperament needs no Scala text.
    TuningSettings equal;
    equal.a4 = settings.a4;
    set (equal);
}

std::shared_ptr<const KeyTable> TuningControl::get() const
{
    const std::scoped_lock sl (mutex);
    return inForce;
}
} // namespace tuning
