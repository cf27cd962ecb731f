#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace realtime
{
/** Hands finished tables from the thread that makes them to the audio thread, whole, without a lock.

    One slot is shared: the writer puts each new table into it marked as new; the reader, finding a new
    table there, swaps its own table into the slot in one exchange and takes the new one. Whatever the writer
    takes out of the slot at its next publish (a table the reader let go of, or a new one it never took) is
    no longer the reader's, so the writer frees it. A single exchange on each side leaves no moment at which
    a publish can be missed: after the writer's last publish, the reader's next adopt takes that table.

    publish belongs to one thread at a time; adopt and current to one reader (the audio thread).
*/
template<typename Table>
class TableExchange
{
public:
    explicit TableExchange (std::unique_ptr<const Table> initial) : active (initial.release()) {}

    ~TableExchange()
    {
        delete tableIn (slot.exchange (0));
        delete active;
    }

    /** Offers a table to the reader, freeing what the slot held: a table offered before and not taken, or
        one the reader let go of. Allocates and frees: not the audio thread.
    */
    void publish (std::unique_ptr<const Table> table)
    {
        const auto offered = reinterpret_cast<std::uintptr_t> (table.release()) | newMark;
        delete tableIn (slot.exchange (offered, std::memory_order_acq_rel));
    }

    /** Takes the newest table offered, if any: true when the table in force changed. Never allocates or
        frees.
    */
    bool adopt() noexcept
    {
        if ((slot.load (std::memory_order_relaxed) & newMark) == 0)
            return false;

        // Only the writer puts a marked table in the slot, so what comes out of this exchange is the newest.
        const auto taken = slot.exchange (reinterpret_cast<std::uintptr_t> (active), std::memory_order_acq_rel);
        active = tableIn (taken);
        return true;
    }

    /** The table in force. The reader, or any thread while no reader runs. */
    const Table& current() const noexcept { return *active; }

    TableExchange (const TableExchange&) = delete;
    TableExchange& operator= (const TableExchange&) = delete;

private:
    static_assert (alignof (Table) > 1, "the lowest bit of a table's address marks it as new");
    static constexpr std::uintptr_t newMark = 1;

    static const Table* tableIn (std::uintptr_t value) noexcept
    {
        return reinterpret_cast<const Table*> (value & ~newMark);
    }

    const Table* active;
    std::atomic<std::uintptr_t> slot { 0 };
};
} // namespace realtime
