#pragma once

#include "bankfile/BankReader.h"
#include "samples/DecodedSample.h"
#include "voices/SampleEngine.h"

#include <array>
#include <bitset>
#include <vector>

namespace kaldro5::bankcheck
{
/** One line of the bank and what became of it. */
struct LineVerdict
{
    int lineNumber = 0;
    juce::String line;
    bool loads = false;  // the line gives a sound in the instrument
    juce::String reason; // why not, in words a bank author understands
    SampleRegion region; // for region lines that named an existing sample
};

/** Everything the checker found in one bank file. */
struct BankReport
{
    bool bankFileFound = false;
    bool bankIsFolder = false;          // the path names a folder rather than a bank file
    std::vector<LineVerdict> lines;     // every non-empty line, in file order
    std::array<bool, 128> keySounds {}; // notes that at least one loaded region answers at some velocity
    std::array<std::bitset<128>, 128> velocitiesThatSound {}; // per note: the velocities 1..127 that sound
    int loadedRegions = 0;
    int releaseRegions = 0; // of loadedRegions

    // What the instrument holds of the samples that load: each file's head in memory (at its own
    // precision), and the rest, streamed from disk while it plays, as 16-bit PCM.
    int samplesHeldWhole = 0;
    int samplesStreamed = 0;
    size_t headBytes = 0;
    size_t streamedBytes = 0;
    std::vector<int> unreachableLines; // loaded regions no note-on velocity (1..127) can start

    bool wouldLoad() const noexcept { return loadedRegions > 0; }
};

/** Reads the bank with the instrument's own reader and decodes every kept sample whole, as the instrument
    decodes it (with the instrument's own decoders unless others are given), so the verdicts are those of
    the instrument; and works out what the instrument would hold of each sample with heads of
    headSeconds.
*/
BankReport checkBank (const juce::File& bankFile, juce::AudioFormatManager* decoders = nullptr,
                      double headSeconds = SampleEngine::defaultHeadSeconds);

/** The report as text: regions, skipped lines with reasons, a keyboard map and a map of which keys
    sound at soft, medium and loud velocities.
*/
juce::String formatReport (const juce::File& bankFile, const BankReport& report);
} // namespace kaldro5::bankcheck
