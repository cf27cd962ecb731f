/*
 * Prepares what the reliability tests share: an instrument ready for stereo processing, a bundle
 * with a small bank, parameter ids and a peak measure. Setup failures are recorded without
 * stopping the test, so callers must still check what they get.
 */
#include "BuiltModule.h"

#include <gtest/gtest.h>

namespace reliability
{
std::unique_ptr<kaldro5::hosting::HostedInstrument> createInstrument (
    const std::shared_ptr<kaldro5::hosting::HostedModule>& module, double sampleRate, int maxBlockSize)
{
    // A null module gives null without recording a failure here, unlike the two cases below.
    if (module == nullptr)
        return nullptr;

    std::string error;
    auto instrument = kaldro5::hosting::HostedInstrument::create (module, error);
    EXPECT_NE (instrument, nullptr) << error;

    if (instrument != nullptr && ! instrument->setupProcessing (sampleRate, maxBlockSize, 2))
    {
        ADD_FAILURE() << instrument->getLastError();
        return nullptr;
    }

    return instrument;
}

SmallBankBundle::SmallBankBundle() : bundle (scratch.file ("KALDRO5 Vessmor.vst3"))
{
    EXPECT_TRUE (moduletests::builtBundle().copyDirectoryTo (bundle)) << "set KALDRO5_VST3 to the built bundle";

    const auto bankFolder = bundle.getChildFile ("Contents/Resources/KALDRO5");
    // Cleared first, so that no shipped sample or bank text stays beside the generated ones.
    bankFolder.deleteRecursively();

    juce::String text;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto name = "tone" + juce::String (i) + ".wav";
        EXPECT_TRUE (testaudio::writeAudioFile (bankFolder.getChildFile (name),
                                                testaudio::makeSine (2, framesPerSample, 44100.0, 110.0 * (i + 1)),
                                                44100.0));
        // Sixteen keys a region, so eight cover 0 to 127 without gaps: i = 2 gives 330 Hz on keys
        // 32 to 47, centred on 40.
        text << "<region> sample=" << name << " lokey=" << i * 16 << " hikey=" << i * 16 + 15
             << " pitch_keycenter=" << i * 16 + 8 << "\n";
    }

    EXPECT_TRUE (bankFolder.getChildFile ("KALDRO5.sfz").replaceWithText (text));
}

ParameterIds findParameters (const kaldro5::hosting::HostedInstrument& instrument)
{
    ParameterIds ids;
    const auto volume = instrument.findParameter ("Volume");
    const auto reverb = instrument.findParameter ("Reverb");
    EXPECT_TRUE (volume.has_value() && reverb.has_value());
    ids.volume = volume ? volume->id : 0;
    ids.reverb = reverb ? reverb->id : 0;
    return ids;
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    // NaN can slip through a magnitude's comparisons, while infinity fails any finite upper bound
    // a test sets.
    return testaudio::allFinite (buffer) ? buffer.getMagnitude (0, buffer.getNumSamples())
                                         : std::numeric_limits<float>::infinity();
}
} // namespace reliability
