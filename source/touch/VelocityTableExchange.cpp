#include "touch/VelocityTableExchange.h"

#include <algorithm>

namespace touch
{
VelocityTableExchange::VelocityTableExchange()
{
    publish (makeVelocityTable ({}));
}

VelocityTableExchange::~VelocityTableExchange() = default;

void VelocityTableExchange::publish (const VelocityTable& table)
{
    auto next = std::make_unique<const VelocityTable> (table);

    const std::scoped_lock sl (publishing);
    latest.store (next.get());

    if (current != nullptr)
        retired.push_back (std::move (current));

    current = std::move (next);

    // A reader that took an older table announced it before checking that it was still the latest, so
    // whatever it may still read is in `reading` now.
    const auto* inUse = reading.load();
    retired.erase (
        std::remove_if (retired.begin(), retired.end(), [inUse] (const auto& t) { return t.get() != inUse; }),
        retired.end());
}

float VelocityTableExchange::read (int velocity) const noexcept
{
    const VelocityTable* table = nullptr;

    do
    {
        table = latest.load();
        reading.store (table);
    } while (table != latest.load());

    const auto value = (*table)[(size_t) std::clamp (velocity, 0, 127)];
    reading.store (nullptr);
    return value;
}
} // namespace touch
