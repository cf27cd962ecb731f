#include "samples/SamplePool.h"

SamplePool& SamplePool::getShared()
{
    static SamplePool pool;
    return pool;
}

SamplePool::Sample SamplePool::get (const juce::File& file, const Decoder& decoder, double heldSeconds)
{
    const auto identity = SampleFileIdentity::of (file);

    // Nothing to share for a file that cannot be looked at; the decoder says why it gives no sound.
    if (! identity.has_value())
    {
        ++numDecodes;
        return decoder (file);
    }

    const Key key { *identity, heldSeconds };
    std::promise<Sample> decoded;

    {
        std::unique_lock<std::mutex> locked (mutex);
        auto& entry = entries[key];

        if (auto held = entry.sample.lock())
            return held;

        if (entry.pending.valid())
        {
            auto pending = entry.pending;
            locked.unlock();
            return pending.get();
        }

        entry.pending = decoded.get_future().share();
    }

    const auto finish = [&] (const Sample& sample)
    {
        {
            const std::lock_guard<std::mutex> locked (mutex);
            auto& entry = entries[key];
            entry.sample = sample;
            entry.pending = {};
            forgetReleased();
        }

        decoded.set_value (sample);
    };

    ++numDecodes;
    Sample sample;

    try
    {
        sample = decoder (file);
    }
    catch (...)
    {
        // Threads waiting for this file must not wait forever; they see a file without sound.
        finish (nullptr);
        throw;
    }

    finish (sample);
    return sample;
}

// Entries whose samples all users have released stay in the map as a path and an empty reference until
// swept; sweeping whenever the map has doubled keeps that bounded without a walk on every call.
void SamplePool::forgetReleased()
{
    if (entries.size() < 2 * entriesAtLastSweep + 64)
        return;

    std::erase_if (entries,
                   [] (const auto& item) { return ! item.second.pending.valid() && item.second.sample.expired(); });
    entriesAtLastSweep = entries.size();
}

int SamplePool::getNumHeldSamples()
{
    const std::lock_guard<std::mutex> locked (mutex);
    int count = 0;

    for (const auto& [key, entry] : entries)
        count += entry.sample.expired() ? 0 : 1;

    return count;
}

size_t SamplePool::getNumHeldBytes()
{
    const std::lock_guard<std::mutex> locked (mutex);
    size_t bytes = 0;

    for (const auto& [key, entry] : entries)
        if (const auto sample = entry.sample.lock())
            bytes += sample->getNumBytes();

    return bytes;
}
