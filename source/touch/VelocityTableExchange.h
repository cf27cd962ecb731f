#pragma once

#include "realtime/TableExchange.h"
#include "touch/TouchCurve.h"

#include <algorithm>

namespace touch
{
/** The velocity tables on their way to the synthesiser's note-on, which reads the newest whole; the
    straight table of the default touch until the first is published.
*/
class VelocityTableExchange final
{
public:
    VelocityTableExchange() : tables (std::make_unique<const VelocityTable> (makeVelocityTable ({}))) {}

    /** Not the audio thread: allocates, and frees a table the reader has let go of. */
    void publish (const VelocityTable& table) { tables.publish (std::make_unique<const VelocityTable> (table)); }

    /** The reader (the synthesiser's note-on): the newest table's entry for a MIDI velocity (clamped to
        0..127). Never waits, allocates or frees.
    */
    float read (int velocity) noexcept
    {
        tables.adopt();
        return tables.current()[(size_t) std::clamp (velocity, 0, 127)];
    }

private:
    realtime::TableExchange<VelocityTable> tables;
};
} // namespace touch
