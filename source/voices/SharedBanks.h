#pragma once

#include "voices/BankSounds.h"

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

/** The banks' sounds of every instance in the process: the first instance to load a bank reads its text
    and makes its sounds; every later one that loads the same bank while an instance still holds them
    takes the same sounds.

    A bank is known by the path its file was found by (its samples are found from there) and the length
    of the heads held. The sounds an instance holds are handed on only while the file holds the same text
    and every sample file it names is unchanged (BankSounds::isCurrent): a bank whose text or any of whose
    samples has changed on disk is read and parsed again for the next instance, and the pool decides which
    samples it decodes anew. The instances own the sounds: they go with the last one that holds them.

    Thread safety: get may be called from any number of threads at once (hosts create instances on
    several). The mutex is held only to look an entry up or record one, never while reading, decoding or
    looking at files, and never by anything the audio thread calls.
*/
class SharedBanks final
{
public:
    using Bank = std::shared_ptr<const BankSounds>;
    using Maker = std::function<Bank (const juce::File& bankFile, const juce::MemoryBlock& text, double headSeconds)>;

    SharedBanks() = default;

    /** The banks of this process (of this module, when loaded as a plug-in). */
    static SharedBanks& getShared();

    /** The bank's sounds with heads of headSeconds: those already made when they are current, else what
        make makes of the bank file's text, read here. When another thread is making the same bank, waits
        for it instead of making it too. Never null unless make gives null.
    */
    Bank get (const juce::File& bankFile, double headSeconds, const Maker& make = BankSounds::load);

    /** How many times a bank's sounds have been made (its text parsed and its samples taken). */
    int getNumMade() const noexcept { return numMade.load(); }

private:
    struct Key
    {
        std::string foundAt;
        double headSeconds = 0;

        bool operator<(const Key& other) const
        {
            return std::tie (foundAt, headSeconds) < std::tie (other.foundAt, other.headSeconds);
        }
    };

    struct Entry
    {
        std::weak_ptr<const BankSounds> bank;
        std::shared_future<Bank> pending; // valid while a thread makes the bank
    };

    Bank makeAndRecord (const Key&, const juce::File&, const juce::MemoryBlock& text, const Maker&,
                        std::unique_lock<std::mutex>& locked);
    Bank currentOrOwn (const Bank& made, const juce::File&, const juce::MemoryBlock& text, double headSeconds,
                       const Maker&);
    void forgetReleased();

    std::mutex mutex;
    std::map<Key, Entry> entries;
    size_t entriesAtLastSweep = 0;
    std::atomic<int> numMade { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedBanks)
};
