#pragma once

#include "samples/DecodedSample.h"
#include "samples/SampleFileIdentity.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

/** The decoded samples of every instance in the process, one copy of each file however many instances
    and regions use it.

    An entry is known by the file's identity (SampleFileIdentity: a file replaced by a new one under the
    same name is a new file) and by how much of it is held (its head, or all of it): a file changed on
    disk is decoded anew for the next instance that asks, while the instances holding the old audio keep
    it. The pool only remembers entries; the instances own them, and a sample's memory goes with its last
    user.

    Thread safety: get may be called from any number of threads at once. The pool's mutex is held only to
    look an entry up or record one, never while decoding, and never by anything the audio thread calls.
*/
class SamplePool final
{
public:
    using Sample = std::shared_ptr<const DecodedSample>;
    using Decoder = std::function<Sample (const juce::File&)>;

    SamplePool() = default;

    /** The pool of this process (of this module, when loaded as a plug-in). */
    static SamplePool& getShared();

    /** The file's audio: the copy already held when the file's identity and the held length match, else
        what decoder makes of it. When another thread is decoding the same file, waits for that decode
        instead of repeating it. A null result (a file that gives no sound) is handed to everyone who
        waited for it but not kept.
    */
    Sample get (const juce::File& file, const Decoder& decoder, double heldSeconds = DecodedSample::wholeFile);

    /** How many times the pool has called a decoder. */
    int getNumDecodes() const noexcept { return numDecodes.load(); }

    /** The samples held by at least one user, and their bytes of audio. */
    int getNumHeldSamples();
    size_t getNumHeldBytes();

private:
    struct Key
    {
        SampleFileIdentity file;
        double heldSeconds = 0;

        auto operator<=> (const Key&) const = default;
    };

    struct Entry
    {
        std::weak_ptr<const DecodedSample> sample;
        std::shared_future<Sample> pending; // valid while a thread decodes the file
    };

    void forgetReleased();

    std::mutex mutex;
    std::map<Key, Entry> entries;
    size_t entriesAtLastSweep = 0;
    std::atomic<int> numDecodes { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePool)
};
