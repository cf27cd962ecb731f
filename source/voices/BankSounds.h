#pragma once

#include "resonance/OpenStrings.h"
#include "samples/FileStamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** Every sound one bank file gives: its text read, each of its samples taken from the process's pool,
    and a sound made for each region that gives one.

    Immutable once made, so that any number of engines, in any number of instances, add the very same
    sounds to their synthesisers and play them on their audio threads without a lock. SharedBanks hands
    one to every instance that loads the same bank.
*/
class BankSounds final
{
public:
    using StringTunings = std::array<std::optional<float>, OpenStrings::numKeys>;

    /** Makes the sounds of the bank file whose bytes are text (its samples are found from the file's
        folder), holding of each sample its first headSeconds at the fastest its regions play it
        (DecodedSample::wholeFile: all of it). Decodes on several threads the samples the pool does not
        hold yet and returns once every one is in memory: never on the audio thread.
    */
    static std::shared_ptr<const BankSounds> load (const juce::File& bankFile, const juce::MemoryBlock& text,
                                                   double headSeconds);

    /** The sounds, in bank order. */
    const std::vector<juce::SynthesiserSound::Ptr>& getSounds() const noexcept { return sounds; }

    /** A string for every key an attack region plays, tuned as its recording is; where regions overlap,
        the last one's, as it is the one that holds while the key is down.
    */
    const StringTunings& getStringTunings() const noexcept { return stringTunings; }

    /** Whether these are the sounds of a bank file holding text now: the same text, every sample file it
        names still the file it was when the bank was read (one look at each, no path resolved again), and
        each one that was there gave a sound. A bank with a file that gave none is never current: the next
        instance tries that file again, as a file still being written or memory that ran short may let it.
    */
    bool isCurrent (const juce::MemoryBlock& text) const;

private:
    BankSounds() = default;

    std::vector<juce::SynthesiserSound::Ptr> sounds;
    StringTunings stringTunings {};

    // The text as read: compared whole, since a file rewritten within one tick of the clock can keep its
    // size, times and even its inode.
    juce::MemoryBlock text;

    // Every file the bank's regions name, as it was before it was read; a missing one as missing.
    std::vector<std::pair<juce::File, FileStamp>> stamps;
    bool everyFileGaveSound = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankSounds)
};
