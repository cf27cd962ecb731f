// The shipped piano bank as a listener hears it through the built module: tone and level follow the
// velocity, level rises smoothly, and every sample sounds at its root in tune.

#include "HostedSupport.h"
#include "Spectrum.h"

#include "bankfile/BankReader.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::MidiEvent;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;

juce::File shippedBankFile()
{
    // The bundle as built carries the shipped bank in Contents/Resources, the first place searched.
    return moduletests::builtBundle().getChildFile ("Contents/Resources/KALDRO5/KALDRO5.sfz");
}

/** One instance of the built module playing its shipped bank. */
class ShippedPiano : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (shippedBankFile().existsAsFile());
        module = moduletests::loadModule();
        ASSERT_NE (module, nullptr);
        std::string error;
        instrument = HostedInstrument::create (module, error);
        ASSERT_NE (instrument, nullptr) << error;
        ASSERT_TRUE (instrument->setupProcessing (rate, blockSize, 2)) << instrument->getLastError();
    }

    /** A note held for `seconds`, then released and left to die away so the next starts in silence. */
    juce::AudioBuffer<float> play (int note, int velocity, double seconds)
    {
        auto out = hostedtests::render (*instrument, seconds,
                                        { { 0.0, MidiEvent::noteOn (0, 0, note, (float) velocity / 127.0f) } }, rate,
                                        blockSize);
        hostedtests::render (*instrument, 0.3, { { 0.0, MidiEvent::noteOff (0, 0, note) } }, rate, blockSize);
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

    std::shared_ptr<kaldro5::hosting::HostedModule> module;
    std::unique_ptr<HostedInstrument> instrument;
};

constexpr int measuredKeys[] = { 36, 60, 84 };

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

        for (const auto velocity : { 30, 60, 90, 127 })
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
            if (velocity == 30)
                softCentroid = centroid;
        }

        EXPECT_GE (previousCentroid, 1.1 * softCentroid) << "key " << key << ": velocity 127 against 30";
    }
}

TEST_F (ShippedPiano, LevelFollowsEveryVelocityInStepsOfAtMostOneAndAHalfDecibels)
{
    for (const auto key : measuredKeys)
    {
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
                // Where one layer hands over to the next, their attacks differ a little: flat within 0.25 dB.
                EXPECT_GT (step, -0.25) << "key " << key << " velocity " << velocity - 1 << " -> " << velocity;
                EXPECT_LE (step, 1.5) << "key " << key << " velocity " << velocity - 1 << " -> " << velocity;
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
    }
}

TEST_F (ShippedPiano, EveryRegionSoundsAtItsRootInTune)
{
    const auto regions = parseBankFile (shippedBankFile());
    ASSERT_GE (regions.size(), 88u);
    const auto tuning = documentedTuningCents();

    for (const auto& region : regions)
    {
        const auto velocity = (juce::jmax (1, region.lowVelocity) + region.highVelocity) / 2;
        const auto out = play (region.rootKey, velocity, 2.2);
        const auto signal = mono (out);
        const auto where = region.sampleFile.getFileName() + " at key " + juce::String (region.rootKey) + ", velocity "
            + juce::String (velocity);

        // Silence is exact zeros; the quietest region (the top key, softly) is near -60 dBFS here.
        EXPECT_GT (testaudio::rms (out, 0, (int) (0.5 * rate)), 0.0001f) << where;
        EXPECT_TRUE (testaudio::allFinite (out)) << where;

        // The pitch over two seconds from the end of the attack. The lowest strings' fundamentals are too weak
        // to measure (40 dB below their partials), so below 100 Hz it is read from the first partial above
        // 100 Hz, divided by its number; a bass string's stiffness sharpens that partial by only a few cents.
        const auto equalTemperament = 440.0 * std::exp2 ((region.rootKey - 69) / 12.0);
        const auto partial = std::ceil (100.0 / equalTemperament);
        const auto start = (int) (0.2 * rate);
        const auto measured = spectrum::strongestFrequencyNear (signal.data() + start, (int) (2.0 * rate), rate,
                                                                partial * equalTemperament, 60.0)
            / partial;
        const auto cents = spectrum::cents (measured, equalTemperament);
        std::cout << where << ": " << juce::String (cents, 1) << " cents\n";
        // Within 10 cents of the source's documented stretch tuning, itself never far from equal temperament.
        ASSERT_TRUE (tuning.count (region.rootKey) == 1) << "no documented tuning for key " << region.rootKey;
        EXPECT_LE (std::abs (tuning.at (region.rootKey)), 35.0) << where;
        EXPECT_LE (std::abs (cents - tuning.at (region.rootKey)), 10.0) << where;
    }
}
