#pragma once

#include "tuning/KeyTable.h"

#include <atomic>
#include <memory>

namespace tuning
{
/** Hands finished key tables from the thread that makes them to the audio thread, whole, without a lock:
    the audio thread takes the newest at the start of a block and puts the one it let go of aside; the
    making thread frees that one when it next publishes (or when the exchange goes), never the audio thread.

    publish belongs to one thread at a time (the message thread); adopt and current to the audio thread.
*/
class KeyTableExchange final
{
public:
    KeyTableExchange();
    ~KeyTableExchange();

    KeyTableExchange (const KeyTableExchange&) = delete;
    KeyTableExchange& operator= (const KeyTableExchange&) = delete;

    /** Offers a table to the audio thread; a table offered before and not yet taken is freed. */
    void publish (std::unique_ptr<const KeyTable>);

    /** Takes the newest table offered, if any (and the one it replaces has been freed): true when the
        table in force changed. Audio thread; never allocates or frees.
    */
    bool adopt() noexcept;

    /** The table in force. Audio thread, or any thread while no audio runs. */
    const KeyTable& current() const noexcept { return *active; }

private:
    const KeyTable* active;
    std::atomic<const KeyTable*> pending { nullptr };
    std::atomic<const KeyTable*> retired { nullptr };
};
} // namespace tuning
