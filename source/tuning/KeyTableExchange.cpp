#include "tuning/KeyTableExchange.h"

namespace tuning
{
KeyTableExchange::KeyTableExchange() : active (makeDefaultKeyTable().release()) {}

KeyTableExchange::~KeyTableExchange()
{
    delete retired.exchange (nullptr);
    delete pending.exchange (nullptr);
    delete active;
}

void KeyTableExchange::publish (std::unique_ptr<const KeyTable> table)
{
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
    delete pending.exchange (table.release(), std::memory_order_acq_rel);
}

bool KeyTableExchange::adopt() noexcept
{
    // Only this thread fills `retired`: while it holds a table not yet freed, the newest waits a block.
    if (retired.load (std::memory_order_acquire) != nullptr)
        return false;

    const auto* newest = pending.exchange (nullptr, std::memory_order_acq_rel);

    if (newest == nullptr)
        return false;

    retired.store (active, std::memory_order_release);
    active = newest;
    return true;
}
} // namespace tuning
