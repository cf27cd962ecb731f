#pragma once

#include "touch/TouchCurve.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace touch
{
/** Hands finished velocity tables to the audio thread whole: the audio thread reads the latest table
    through an atomic pointer, never waiting or allocating, and a table it may still be reading is
    freed only by a later publish (or the destructor), never on the audio thread.

    One reader at a time (the synthesiser's note-on); publish from any other thread.
*/
class VelocityTableExchange
{
public:
    VelocityTableExchange();
    ~VelocityTableExchange();

    /** Not the audio thread: allocates, and frees the tables no reader can still be using. */
    void publish (const VelocityTable& table);

    /** The audio thread: the latest table's entry for a MIDI velocity (clamped to 0..127). */
    float read (int velocity) const noexcept;

private:
    std::atomic<const VelocityTable*> latest { nullptr };

    // The table the reader has announced it is reading: a publish frees every retired table but this one.
    mutable std::atomic<const VelocityTable*> reading { nullptr };

    std::mutex publishing;
    std::unique_ptr<const VelocityTable> current;
    std::vector<std::unique_ptr<const VelocityTable>> retired;

    VelocityTableExchange (const VelocityTableExchange&) = delete;
    VelocityTableExchange& operator= (const VelocityTableExchange&) = delete;
};
} // namespace touch
