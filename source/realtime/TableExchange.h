#pragma once

#include <atomic>
#include <memory>

namespace realtime
{
/** Hands finished tables from the thread that makes them to the audio thread, whole, without a lock: the
    audio thread takes the newest when it adopts and puts the one it let go of aside; the making thread
    frees that one when it next publishes (or when the exchange goes), never the audio thread.
    publish belongs to one thread at a time; adopt and current to one reader (the audio thread).
*/
template<typename Table>
class TableExchange
{
public:
    explicit TableExchange (std::unique_ptr<const Table> initial) : active (initial.release()) {}

    ~TableExchange()
    {
        delete retired.exchange (nullptr);
        delete pending.exchange (nullptr);
        delete active;
    }

    /** Offers a table to the reader; a table offered before and not yet taken is freed. Allocates and frees:
        not the audio thread.
    */
    void publish (std::unique_ptr<const Table> table)
    {
        delete retired.exchange (nullptr, std::memory_order_acq_rel);
        delete pending.exchange (table.release(), std::memory_order_acq_rel);
    }

    /** Takes the newest table offered, if any: true when the table in force changed. Never allocates or
        frees.
    */
    bool adopt() noexcept
    {
        // Only the reader fills `retired`: while it holds a table not yet freed, the newest waits.
        if (retired.load (std::memory_order_acquire) != nullptr)
            return false;

        const auto* newest = pending.exchange (nullptr, std::memory_order_acq_rel);

        if (newest == nullptr)
            return false;

        retired.store (active, std::memory_order_release);
        active = newest;
        return true;
    }

    /** The table in force. The reader, or any thread while no reader runs. */
    const Table& current() const noexcept { return *active; }

    TableExchange (const TableExchange&) = delete;
    TableExchange& operator= (const TableExchange&) = delete;

private:
    const Table* active;
    std::atomic<const Table*> pending { nullptr };
    std::atomic<const Table*> retired { nullptr };
};
} // namespace realtime
