/*
 * Drives several engines through one piece in lockstep and tallies how many voices each needs.
 * Each block is cut at the frames of its events, so voices can be counted just before and just
 * after every event. The largest engine is the reference: the voices it starts for an event, set
 * against the free voices of each engine, give that engine's steals, which are therefore derived
 * and not observed. Each CountedEngine keeps its own tallies beside its engine, and the figures
 * are printed once the whole piece has played.
 */
#include "PolyphonyCount.h"

#include "Fatal.h"
#include "StreamingBank.h"

#include "voices/PooledSamplerVoice.h"
#include "voices/SampleEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

struct CountedEngine
{
    CountedEngine (const StreamingBank& bank, int numVoices, std::string prefixToUse)
        : engine (std::make_unique<SampleEngine> (SampleStreamer::getShared(), numVoices)),
          voices (numVoices),
          prefix (std::move (prefixToUse))
    {
        requireThat (engine->loadBank (bank.bankFile) && engine->synth.getNumSounds() == bank.numRegions,
                     "the shipped bank did not load");
        requireThat (engine->synth.getNumVoices() == numVoices, "the engine has another number of voices");
        engine->sampleRate = rate;
        engine->synth.setCurrentPlaybackSampleRate (rate);
        engine->setRendersOffline (true);
    }

    // Voices still fading after their key went up count too, since they stay active until their
    // sound ends.
    int sounding() const
    {
        int n = 0;

        for (int i = 0; i < engine->synth.getNumVoices(); ++i)
            n += engine->synth.getVoice (i)->isVoiceActive() ? 1 : 0;

        return n;
    }

    int soundingReleases() const
    {
        int n = 0;

        for (int i = 0; i < engine->synth.getNumVoices(); ++i)
        {
            auto* voice = dynamic_cast<PooledSamplerVoice*> (engine->synth.getVoice (i));
            // A non-zero release channel marks a voice that plays a release sound; a voice of
            // another type counts as none.
            n += voice != nullptr && voice->isVoiceActive() && voice->getReleaseChannel() != 0 ? 1 : 0;
        }

        return n;
    }

    // Only the engine's state between events counts, so one block's output, added up, is all it needs.
    void render (juce::AudioBuffer<float>& block, int from, int to)
    {
        // Two events on the same frame leave an empty range between them, which is skipped.
        if (to > from)
            engine->synth.renderNextBlock (block, none, from, to - from);
    }

    // JUCE reports a note-on of velocity 0 as a note-off, so it takes the second branch here.
    // Messages of other kinds are ignored.
    void apply (const juce::MidiMessage& message)
    {
        auto& synth = engine->synth;

        if (message.isNoteOn())
            synth.noteOn (message.getChannel(), message.getNoteNumber(), message.getFloatVelocity());
        else if (message.isNoteOff())
            synth.noteOff (message.getChannel(), message.getNoteNumber(), message.getFloatVelocity(), true);
        else if (message.isController())
            synth.handleController (message.getChannel(), message.getControllerNumber(), message.getControllerValue());
    }

    // The first peak is reset for every block, the second runs over the whole piece.
    void noteMost()
    {
        most = std::max (most, sounding());
        releasePeak = std::max (releasePeak, soundingReleases());
    }

    std::unique_ptr<SampleEngine> engine;
    int voices;
    std::string prefix;
    juce::MidiBuffer none;

    int most = 0; // in the current block
    // Free voices just before the event being handled, from which its steals are worked out.
    int freeBefore = 0;
    std::vector<int> blockMost;
    int releasePeak = 0;
    int stolenNotes = 0, stolenReleases = 0;
};

// The value that the given share of the values do not exceed.
int percentile (std::vector<int> values, double share)
{
    // The vector was passed by value, so sorting leaves the caller's block order alone.
    std::sort (values.begin(), values.end());
    // Rank rounded up, then made zero-based: half of 5 values gives ceil (2.5) - 1 = 2, the middle
    // one, and a share of 1 gives the largest. There must be at least one value.
    const auto index = (size_t) std::max (0.0, std::ceil (share * (double) values.size()) - 1.0);
    return values[std::min (index, values.size() - 1)];
}

double shareAbove (const std::vector<int>& values, int limit)
{
    const auto above = std::count_if (values.begin(), values.end(), [limit] (int v) { return v > limit; });
    return (double) above / (double) values.size();
}
} // namespace

void countPolyphony (double seconds, std::ostream& out)
{
    const auto& bank = StreamingBank::get (true);

    std::vector<std::unique_ptr<CountedEngine>> engines;
    engines.push_back (std::make_unique<CountedEngine> (bank, 24, "v24."));
    engines.push_back (std::make_unique<CountedEngine> (bank, SampleEngine::numVoices, "v64."));
    engines.push_back (std::make_unique<CountedEngine> (bank, unlimitedVoices, "all."));
    // Refers to the heap object, not to the vector's slot; it must stay the engine pushed last.
    auto& unlimited = *engines.back();

    const auto piece = densePiece (seconds);
    const auto total = (int) (seconds * rate);
    juce::AudioBuffer<float> block (2, blockSize);
    std::vector<bool> wasSounding ((size_t) unlimitedVoices);
    size_t next = 0;
    int notes = 0, releases = 0;
    float loudest = 0.0f;

    // The last block is always rendered in full: one second is 48000 frames, or 187.5 blocks, so
    // 188 are played.
    for (int pos = 0; pos < total; pos += blockSize)
    {
        block.clear();
        int done = 0;

        for (auto& e : engines)
        {
            e->most = 0;
            // Counted at the start as well, so voices carried over from earlier blocks show in a
            // block without events.
            e->noteMost();
        }

        // Brings all engines from the last rendered frame up to the given one. The start moves on
        // after the loop, because every engine must render the same range.
        const auto renderTo = [&] (int frame)
        {
            for (auto& e : engines)
                e->render (block, done, frame);

            done = std::max (done, frame);
        };

        // The cursor carries over between blocks, so the piece must be in time order. An event at
        // 0.5 s is frame 24000, which falls in the block starting at 23808, at offset 192.
        for (; next < piece.size() && (int) (piece[next].first * rate) < pos + blockSize; ++next)
        {
            renderTo (std::max (0, (int) (piece[next].first * rate) - pos));

            // Taken after rendering up to the event, so voices that ended on the way count as
            // free.
            for (auto& e : engines)
                e->freeBefore = e->voices - e->sounding();

            for (int i = 0; i < unlimitedVoices; ++i)
                wasSounding[(size_t) i] = unlimited.engine->synth.getVoice (i)->isVoiceActive();

            const auto& message = piece[next].second;

            for (auto& e : engines)
                e->apply (message);

            // The voices this event started: those of the engine that never runs out that were free.
            int started = 0;

            for (int i = 0; i < unlimitedVoices; ++i)
                started += ! wasSounding[(size_t) i] && unlimited.engine->synth.getVoice (i)->isVoiceActive() ? 1 : 0;

            // A voice taken over while sounding would not show as started, so the reference must
            // still have a voice free after the event.
            requireThat (unlimited.sounding() < unlimitedVoices, "the engine of unlimited voices ran out of them");
            // With 40 voices sounding before and 3 started, 43 must sound now; 42 would mean that
            // one ended meanwhile.
            requireThat (unlimited.sounding() == unlimitedVoices - unlimited.freeBefore + started,
                         "a voice ended while an event was handled; the count of voices started would be wrong");

            const auto startsNotes = message.isNoteOn();
            (startsNotes ? notes : releases) += started;

            for (auto& e : engines)
            {
                // An engine of 24 voices with 22 sounding has 2 free, so an event that starts 5
                // steals 3. With enough voices free the difference is negative and counts as 0.
                const auto stolen = std::max (0, started - e->freeBefore);
                (startsNotes ? e->stolenNotes : e->stolenReleases) += stolen;
                e->noteMost();
            }
        }

        // Finishes the block after its last event, or renders it whole if it had none, so all
        // engines enter the next one level.
        renderTo (blockSize);
        loudest = std::max (loudest, block.getMagnitude (0, blockSize));

        for (auto& e : engines)
            e->blockMost.push_back (e->most);
    }

    requireThat (loudest > 0.01f, "the shipped bank played nothing");
    requireThat (notes > 0 && releases > 0, "the piece started no notes or no release sounds");
    requireThat (unlimited.stolenNotes + unlimited.stolenReleases == 0, "the engine of unlimited voices stole");

    out << "notes=" << notes << "\nreleases=" << releases << "\nblocks=" << engines[0]->blockMost.size() << "\n";

    for (auto& e : engines)
    {
        // A voice that ended for want of streamed frames would lower the counts below.
        requireThat (e->engine->getNumStarvations() == 0, "a note starved although the engine rendered offline");

        out << e->prefix << "peak=" << percentile (e->blockMost, 1.0) << "\n"
            << e->prefix << "p99=" << percentile (e->blockMost, 0.99) << "\n"
            << e->prefix << "p50=" << percentile (e->blockMost, 0.5) << "\n"
            << e->prefix << "over24=" << shareAbove (e->blockMost, 24) << "\n"
            << e->prefix << "over64=" << shareAbove (e->blockMost, 64) << "\n"
            << e->prefix << "releasePeak=" << e->releasePeak << "\n"
            << e->prefix << "stolenNotes=" << e->stolenNotes << "\n"
            << e->prefix << "stolenReleases=" << e->stolenReleases << "\n";
    }
}
