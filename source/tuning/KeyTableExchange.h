#pragma once

#include "realtime/TableExchange.h"
#include "tuning/KeyTable.h"

namespace tuning
{
/** The key tables on their way to the audio thread, which adopts the newest at the start of a block; the
    default table (every key at its recording's pitch) until the first is published.
*/
class KeyTableExchange final : public realtime::TableExchange<KeyTable>
{
public:
    KeyTableExchange() : TableExchange (makeDefaultKeyTable()) {}
};
} // namespace tuning
