#include "voices/SharedBanks.h"

SharedBanks& SharedBanks::getShared()
{
    static SharedBanks banks;
    return banks;
}

SharedBanks::Bank SharedBanks::get (const juce::File& bankFile, double headSeconds, const Maker& make)
{
    // The text is read every time (a few hundred KiB at most), parsed only when it is new.
    juce::MemoryBlock text;

    if (! bankFile.loadFileAsData (text))
        text.reset();

    const Key key { bankFile.getFullPathName().toStdString(), headSeconds };
    Bank held;

    // Another thread is making the bank: this one takes what it makes, outside the mutex.
    const auto waitFor = [&] (std::unique_lock<std::mutex>& locked, const Entry& entry)
    {
        const auto pending = entry.pending;
        locked.unlock();
        return currentOrOwn (pending.get(), bankFile, text, headSeconds, make);
    };

    {
        std::unique_lock<std::mutex> locked (mutex);
        auto& entry = entries[key];

        if (entry.pending.valid())
            return waitFor (locked, entry);

        held = entry.bank.lock();
    }

    // Looking at the sample files takes a while: not under the mutex.
    if (held != nullptr && held->isCurrent (text))
        return held;

    std::unique_lock<std::mutex> locked (mutex);
    auto& entry = entries[key];

    // Another thread began to make the bank, or made it, while this one looked.
    if (entry.pending.valid())
        return waitFor (locked, entry);

    if (auto newer = entry.bank.lock(); newer != nullptr && newer != held)
    {
        locked.unlock();
        return currentOrOwn (newer, bankFile, text, headSeconds, make);
    }

    return makeAndRecord (key, bankFile, text, make, locked);
}

SharedBanks::Bank SharedBanks::makeAndRecord (const Key& key, const juce::File& bankFile, const juce::MemoryBlock& text,
                                              const Maker& make, std::unique_lock<std::mutex>& locked)
{
    std::promise<Bank> made;
    entries[key].pending = made.get_future().share();
    locked.unlock();

    const auto finish = [&] (const Bank& bank)
    {
        {
            const std::lock_guard<std::mutex> relocked (mutex);
            auto& entry = entries[key];
            entry.bank = bank;
            entry.pending = {};
            forgetReleased();
        }

        made.set_value (bank);
    };

    ++numMade;
    Bank bank;

    try
    {
        bank = make (bankFile, text, key.headSeconds);
    }
    catch (...)
    {
        // Threads waiting for this bank must not wait forever; they make their own.
        finish (nullptr);
        throw;
    }

    finish (bank);
    return bank;
}

// A bank made by another thread while this one waited is this one's too, unless its files have changed
// since (or making it failed): then this instance makes its own, as it would have without waiting.
SharedBanks::Bank SharedBanks::currentOrOwn (const Bank& made, const juce::File& bankFile,
                                             const juce::MemoryBlock& text, double headSeconds, const Maker& make)
{
    if (made != nullptr && made->isCurrent (text))
        return made;

    ++numMade;
    return make (bankFile, text, headSeconds);
}

// Entries whose banks all instances have released stay as a key and an empty reference until swept;
// sweeping whenever the map has doubled keeps that bounded without a walk on every call.
void SharedBanks::forgetReleased()
{
    if (entries.size() < 2 * entriesAtLastSweep + 16)
        return;

    std::erase_if (entries,
                   [] (const auto& item) { return ! item.second.pending.valid() && item.second.bank.expired(); });
    entriesAtLastSweep = entries.size();
}
