// The shipped piano bank as a listener hears it through the built module: tone and level follow the
// velocity, level rises smoothly, every sample sounds at its documented pitch, notes ring to the end of
// their recordings, and every key has its release sound.
//
// Under the sanitizers, which run everything many times slower, the tests play a few keys and layers
// rather than the whole bank.

#include "HostedSupport.h"
#include "Spectrum.h"

#include "bankfile/BankReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::MidiEvent;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;

using hostedtests::shippedBankFile;

/** One instance of the built module playing its shipped bank. */
class ShippedPiano : public hostedtests::ShippedInstrument
{
protected:
    ShippedPiano() : ShippedInstrument (rate, blockSize) {}

    /** A note held for `seconds`, then released, its release sound stopped by all notes off, and left to
        die away so the next starts in silence.
    */
    juce::AudioBuffer<float> play (int note, int velocity, double seconds)
    {
        constexpr int allNotesOff = 123;
        auto out = hostedtests::render (*instrument, seconds,
                                        { { 0.0, MidiEvent::noteOn (0, 0, note, (float) velocity / 127.0f) } }, rate,
                                        blockSize);
        hostedtests::render (
            *instrument, 0.3,
            { { 0.0, MidiEvent::noteOff (0, 0, note) }, { 0.0, MidiEvent::controller (0, 0, allNotesOff, 1.0f) } },
            rate, blockSize);
        return out;
    }

    /** The two channels' mean: what the tone and level measures look at. */
    static std::vector<float> mono (const juce::AudioBuffer<float>& buffer)
    {
        std::vector<float> result ((size_t) buffer.getNumSamples());
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            result[(size_t) i] = 0.5f * (buffer.getSample (0, i) + buffer.getSample (1, i));
        return result;
    }

    static double levelDb (const juce::AudioBuffer<float>& buffer)
    {
        return juce::Decibels::gainToDecibels (testaudio::rms (buffer), -200.0f);
    }
};

#if KALDRO5_SANITIZED_BUILD
constexpr bool lean = true;
#else
constexpr bool lean = false;
#endif

constexpr int measuredKeys[] = { 36, 60, 84 };

double equalTemperedHz (int key)
{
    return 440.0 * std::exp2 ((key - 69) / 12.0);
}

/** The partial a key's pitch is read from. The lowest strings' fundamentals are too weak to measure (40 dB
    below their partials), so below 100 Hz it is the first partial above 100 Hz; a bass string's
    stiffness sharpens that partial by only a few cents.
*/
double partialToMeasure (int key)
{
    return std::ceil (100.0 / equalTemperedHz (key));
}

/** The pitch of what sounds from 0.2 s to 2.2 s of the recording, in cents from the key's equal-tempered
    pitch (A4 = 440 Hz), read from the given partial divided by its number: its strongest peak within
    centsEitherSide of expectedCents. A note played speed times faster than recorded goes through that
    stretch of its recording that much sooner.
*/
double centsFromEqualTemperament (const std::vector<float>& signal, int key, double partial, double speed = 1.0,
                                  double expectedCents = 0.0, double centsEitherSide = 60.0)
{
    const auto equalTemperament = equalTemperedHz (key);
    const auto start = (int) std::lround (0.2 / speed * rate);
    const auto measured = spectrum::strongestFrequencyNear (
                              signal.data() + start, (int) std::lround (2.0 / speed * rate), rate,
                              partial * equalTemperament * std::exp2 (expectedCents / 1200.0), centsEitherSide)
        / partial;
    return spectrum::cents (measured, equalTemperament);
}

/** The source's tuning as the bank's credits document it: "  key  21 (A0): -13 cents" per sampled key. */
std::map<int, double> documentedTuningCents()
{
    juce::StringArray lines;
    lines.addLines (shippedBankFile().getSiblingFile ("CREDITS.txt").loadFileAsString());
    std::map<int, double> tuning;

    for (const auto& line : lines)
        if (line.trim().startsWith ("key ") && line.trim().endsWith (" cents"))
            tuning[line.trim().substring (4).getIntValue()] =
                line.fromLastOccurrenceOf (":", false, false).trim().getDoubleValue();

    return tuning;
}
} // namespace

TEST_F (ShippedPiano, ToneBrightensAndLevelRisesWithVelocity)
{
    for (const auto key : measuredKeys)
    {
        double previousCentroid = 0.0, previousLevel = -200.0, softCentroid = 0.0;

        for (const auto velocity : { 10, 40, 70, 100, 127 })
        {
            const auto firstSecond = play (key, velocity, 1.0);
            const auto signal = mono (firstSecond);
            const auto centroid = spectrum::centroid (signal.data(), (int) signal.size(), rate);
            const auto level = levelDb (firstSecond);
            std::cout << "key " << key << " velocity " << velocity << ": centroid " << juce::roundToInt (centroid)
                      << " Hz, level " << juce::String (level, 1) << " dBFS\n";

            EXPECT_GT (centroid, previousCentroid) << "key " << key << " velocity " << velocity;
            EXPECT_GT (level, previousLevel) << "key " << key << " velocity " << velocity;
            previousCentroid = centroid;
            previousLevel = level;
            if (velocity == 10)
                softCentroid = centroid;
        }

        EXPECT_GE (previousCentroid, 1.2 * softCentroid) << "key " << key << ": velocity 127 against 10";
    }
}

TEST_F (ShippedPiano, LevelRisesWithEveryVelocityInStepsOfAtMostOneDecibel)
{
    for (const auto key : measuredKeys)
    {
        if (lean && key != 60)
            continue;

        double first = 0.0, previous = 0.0, largest = 0.0, smallest = 100.0;
        int largestAt = 0, smallestAt = 0;

        for (int velocity = 1; velocity <= 127; ++velocity)
        {
            const auto level = levelDb (play (key, velocity, 1.0));

            if (velocity == 1)
                first = level;
            else
            {
                const auto step = level - previous;
                // Where one layer hands over to the next, the two recordings' first seconds were measured
                // alike, but the instrument's attack and resampling shift them by hundredths of a decibel.
                EXPECT_GT (step, -0.05) << "key " << key << " velocity " << velocity - 1 << " -> " << velocity;
                EXPECT_LE (step, 1.0) << "key " << key << " velocity " << velocity - 1 << " -> " << velocity;
                if (step > largest)
                    std::tie (largest, largestAt) = std::pair (step, velocity);
                if (step < smallest)
                    std::tie (smallest, smallestAt) = std::pair (step, velocity);
            }
            previous = level;
        }

        std::cout << "key " << key << ": largest step " << juce::String (largest, 2) << " dB, into velocity "
                  << largestAt << "; smallest " << juce::String (smallest, 2) << " dB, into velocity " << smallestAt
                  << "; velocity 1 to 127: " << juce::String (previous - first, 1) << " dB\n";
        EXPECT_GE (previous - first, 20.0) << "key " << key << ": the range from velocity 1 to 127";
    }
}

TEST_F (ShippedPiano, EveryRegionSoundsAtItsDocumentedPitchAndItsNeighboursASemitoneApart)
{
    const auto regions = parseBankFile (shippedBankFile());
    ASSERT_GE (regions.size(), 88u);
    const auto tuning = documentedTuningCents();
    std::map<int, int> regionsPlayedAtRoot;

    for (const auto& region : regions)
    {
        // Release sounds are noises of the dampers, without a pitch of their own.
        if (region.triggersOnRelease)
            continue;

        // Lean: the lowest, middle and highest sampled keys, one layer in four.
        if (lean
            && (! (region.rootKey == 21 || region.rootKey == 60 || region.rootKey >= 108)
                || regionsPlayedAtRoot[region.rootKey]++ % 4 != 0))
            continue;

        const auto velocity = (juce::jmax (1, region.lowVelocity) + region.highVelocity) / 2;
        const auto where = region.sampleFile.getFileName() + " at key " + juce::String (region.rootKey) + ", velocity "
            + juce::String (velocity);
        ASSERT_TRUE (tuning.count (region.rootKey) == 1) << "no documented tuning for key " << region.rootKey;
        const auto documented = tuning.at (region.rootKey);

        const auto out = play (region.rootKey, velocity, 2.2);
        const auto signal = mono (out);

        // Silence is exact zeros; the quietest region (the top key, softly) is near -70 dBFS here.
        EXPECT_GT (testaudio::rms (out, 0, (int) (0.5 * rate)), 0.0001f) << where;
        EXPECT_TRUE (testaudio::allFinite (out)) << where;

        const auto partial = partialToMeasure (region.rootKey);
        const auto cents = centsFromEqualTemperament (signal, region.rootKey, partial);
        std::cout << where << ": " << juce::String (cents, 1) << " cents\n";
        // The piano's own stretch tuning, never far from equal temperament, within 10 cents.
        EXPECT_LE (std::abs (documented), 45.0) << where;
        EXPECT_LE (std::abs (cents - documented), 10.0) << where;

        // The keys it is transposed to sound exactly a semitone apart from it: the same peak of the same
        // partial over the same stretch of the recording, moved. (The partials of a recording drift and beat
        // as it decays, and some strings of a key sound a few cents apart, so another stretch, partial or
        // peak would measure another pitch.)
        for (const auto neighbour : { region.rootKey - 1, region.rootKey + 1 })
        {
            if (neighbour < region.lowKey || neighbour > region.highKey)
                continue;

            const auto transposed = mono (play (neighbour, velocity, 2.5));
            const auto neighbourCents = centsFromEqualTemperament (
                transposed, neighbour, partial, std::exp2 ((neighbour - region.rootKey) / 12.0), cents, 2.0);
            EXPECT_NEAR (neighbourCents, cents, 1.0) << where << ", played at key " << neighbour;
        }
    }
}

TEST_F (ShippedPiano, TheLowestNoteRingsForItsWholeRecording)
{
    // A0 held: 25 s after it is struck it still sounds, at the level the recording has there (times the
    // velocity's gain and the default Volume of -6 dB).
    const auto regions = parseBankFile (shippedBankFile());
    const auto region = std::find_if (regions.begin(), regions.end(),
                                      [] (const SampleRegion& r)
                                      {
                                          return ! r.triggersOnRelease && r.lowKey <= 21 && 21 <= r.highKey
                                              && r.lowVelocity <= 100 && 100 <= r.highVelocity;
                                      });
    ASSERT_NE (region, regions.end());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (region->sampleFile));
    ASSERT_NE (reader, nullptr);
    ASSERT_GE ((double) reader->lengthInSamples / reader->sampleRate, 25.1) << "the recording ends before 25.1 s";

    // The 200 ms around 25 s.
    juce::AudioBuffer<float> recorded (2, (int) (0.2 * reader->sampleRate));
    reader->read (&recorded, 0, recorded.getNumSamples(), (juce::int64) (24.9 * reader->sampleRate), true, true);

    // The bank gives the gain of every velocity of an attack region as a point of its curve.
    const auto point = std::find_if (region->velocityCurve.begin(), region->velocityCurve.end(),
                                     [] (const auto& p) { return p.first == 100; });
    const auto gain = point != region->velocityCurve.end() ? point->second : 100.0f / 127.0f;

    auto out = hostedtests::render (*instrument, 25.1, { { 0.0, MidiEvent::noteOn (0, 0, 21, 100.0f / 127.0f) } }, rate,
                                    blockSize);
    const auto heard = testaudio::rms (out, (int) (24.9 * rate), (int) (0.2 * rate));
    const auto expected = testaudio::rms (recorded) * gain * juce::Decibels::decibelsToGain (-6.0f);
    std::cout << "A0 at 25 s: " << juce::String (juce::Decibels::gainToDecibels (heard), 1) << " dBFS, recording "
              << juce::String (juce::Decibels::gainToDecibels (expected), 1) << " dBFS\n";

    EXPECT_GT (heard, 1.0e-5f) << "silent at 25 s";
    EXPECT_NEAR (juce::Decibels::gainToDecibels (heard / expected), 0.0f, 0.5f);
}

TEST_F (ShippedPiano, EveryKeyAndVelocityHasItsNoteAndItsReleaseSound)
{
    const auto regions = parseBankFile (shippedBankFile());

    for (int key = 0; key < 128; ++key)
    {
        int releases = 0;
        for (const auto& r : regions)
            releases += r.triggersOnRelease && r.lowKey <= key && key <= r.highKey ? 1 : 0;
        EXPECT_EQ (releases, 1) << "key " << key;

        for (int velocity = 1; velocity <= 127; ++velocity)
        {
            int layers = 0;
            for (const auto& r : regions)
                layers += ! r.triggersOnRelease && r.lowKey <= key && key <= r.highKey && r.lowVelocity <= velocity
                        && velocity <= r.highVelocity
                    ? 1
                    : 0;
            EXPECT_EQ (layers, 1) << "key " << key << " velocity " << velocity;
        }
    }

    // Sixteen layers for every sampled key.
    std::map<int, int> layersOfRoot;
    for (const auto& r : regions)
        if (! r.triggersOnRelease)
            ++layersOfRoot[r.rootKey];
    EXPECT_EQ (layersOfRoot.size(), 30u);
    for (const auto& [root, layers] : layersOfRoot)
        EXPECT_EQ (layers, 16) << "key " << root;

    // A key let go sounds its release: the dampers falling on the strings, heard after the note's own
    // release has faded.
    const auto out = hostedtests::render (
        *instrument, 1.0, { { 0.0, MidiEvent::noteOn (0, 0, 60, 0.8f) }, { 0.5, MidiEvent::noteOff (0, 0, 60) } }, rate,
        blockSize);
    EXPECT_GT (testaudio::rms (out, (int) (0.75 * rate), (int) (0.25 * rate)), 1.0e-4f);
}
