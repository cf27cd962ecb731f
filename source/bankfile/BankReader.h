#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** One playable region of the bank: a sample file, the keys and velocities it answers. */
struct SampleRegion
{
    juce::File sampleFile;  // resolved against the bank file's folder; exists in every region the reader returns
    int lowKey = 0;         // 0..127
    int highKey = 127;      // lowKey..127
    int rootKey = 60;       // the key at which the sample plays at its recorded pitch; not limited to 0..127
    int lowVelocity = 0;    // 0..127
    int highVelocity = 127; // lowVelocity..127

    /** The amp_velcurve_N points given on the line, as (velocity, gain 0..1) in velocity order. Empty
        when there are none: the note's gain is then its velocity / 127, as it always was.
    */
    std::vector<std::pair<int, float>> velocityCurve;

    /** A release region (its line carries trigger=release): it sounds when a note in its key and velocity
        range ends, not when one starts.
    */
    bool triggersOnRelease = false;

    /** rt_decay, for a release region: how many dB quieter it sounds for each second the note was held.
        0..200; 0 when the line does not say.
    */
    float releaseDecayDbPerSecond = 0.0f;

    /** string_tune: how many cents from equal temperament (A4 = 440 Hz) the recording sounds at its root
        key, -100..100, so that the strings of the keys it plays ring at their pitch; playback is not
        changed by it. 0 when the line does not say.
    */
    float stringTuneCents = 0.0f;
};

/** Hears why the reader kept or passed over each line. The product itself reports nothing; this is for
    tools that explain a bank to its author, and it shares the one walk over the lines with the reader.
*/
class BankReaderListener
{
public:
    enum class SkipReason
    {
        comment,        // starts with "/"
        groupHeader,    // starts with "<group>": ends a release section, nothing else on it is read
        releaseTrigger, // a line other than a region carrying trigger=release: skipped, starts a release section
        releaseSection, // a region line without trigger=release inside a release section
        otherLine,      // any other header or opcode line
        noSamplePath,   // a region line without sample=
        missingFile     // a region whose sample is not an existing file
    };

    virtual ~BankReaderListener() = default;

    virtual void regionRead (int /*lineNumber*/, const juce::String& /*line*/, const SampleRegion&) {}
    virtual void lineSkipped (int /*lineNumber*/, const juce::String& /*line*/, SkipReason,
                              const juce::File& /*sampleFile*/)
    {
    }
};

/** Reads a bank description file (the small SFZ subset this instrument understands) into its regions,
    in file order. Never fails: a missing or unreadable file, or unusable lines, just give fewer regions.
*/
std::vector<SampleRegion> parseBankFile (const juce::File& bankFile);

/** The same walk over text already in memory, with sample paths resolved against baseFolder. */
std::vector<SampleRegion> parseBankText (const juce::String& text, const juce::File& baseFolder,
                                         BankReaderListener* listener = nullptr);

/** The text after the first "sample=" up to the next path-ending opcode (or the line end), trimmed.
    Paths may hold spaces. Empty when the line has no sample=.
*/
juce::String getSamplePath (const juce::String& line);

/** The text after the first "<opcode>=" anywhere on the line up to the next space, trimmed. Empty when
    the opcode is absent or has no value.
*/
juce::String getOpcodeValue (const juce::String& line, const juce::String& opcode);
