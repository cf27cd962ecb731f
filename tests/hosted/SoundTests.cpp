// What a listener hears from the built module: a host loads it, the instrument finds a bank, and
// notes come out at the right pitch, level and length.

#include "HostedSupport.h"

#include <gtest/gtest.h>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::HostedModule;
using kaldro5::hosting::MidiEvent;

constexpr double rate = 44100.0;
constexpr int blockSize = 256;

/** Renders a run of blocks, delivering each event inside the block where it falls. */
juce::AudioBuffer<float> render (HostedInstrument& instrument, double seconds,
                                 std::vector<std::pair<double, MidiEvent>> events)
{
    const auto total = (int) (seconds * rate);
    juce::AudioBuffer<float> out (2, total);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int pos = 0; pos < total; pos += blockSize)
    {
        const auto n = std::min (blockSize, total - pos);
        std::vector<MidiEvent> inBlock;
        for (const auto& [time, event] : events)
        {
            const auto at = (int) std::lround (time * rate);
            if (at >= pos && at < pos + n)
            {
                auto e = event;
                e.sampleOffset = at - pos;
                inBlock.push_back (e);
            }
        }
        block.clear();
        EXPECT_TRUE (instrument.process (block.getArrayOfWritePointers(), 2, n, inBlock));
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, pos, block, ch, 0, n);
    }
    return out;
}

double seconds (double s)
{
    return s * rate;
}

/** A copy of the built bundle without its shipped bank, and a working directory holding a generated
    one: the instrument must find the bank through the working directory, as a host started there would.
*/
class GeneratedBank : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        install = std::make_unique<hostedtests::ScratchInstall>();
        const auto bankFolder = install->bankFolder();
        const auto write = [&] (const char* name, double frequency)
        {
            ASSERT_TRUE (testaudio::writeAudioFile (bankFolder.getChildFile (name),
                                                    testaudio::makeSine (1, (int) seconds (3.0), rate, frequency, 0.5f),
                                                    rate));
        };
        write ("a440.wav", 440.0);
        write ("low300.wav", 300.0);
        write ("high600.wav", 600.0);
        install->bankFile().replaceWithText ("// test bank\n"
                                             "<region> sample=a440.wav lokey=40 hikey=90 pitch_keycenter=69\n"
                                             "<region> sample=low300.wav lokey=100 hikey=110 pitch_keycenter=105\n"
                                             "<region> sample=high600.wav lokey=105 hikey=105 pitch_keycenter=105\n");
        module = install->loadModule();
    }

    static void TearDownTestSuite()
    {
        module.reset();
        install.reset();
    }

    void SetUp() override
    {
        ASSERT_NE (module, nullptr);
        std::string error;
        instrument = HostedInstrument::create (module, error);
        ASSERT_NE (instrument, nullptr) << error;
        ASSERT_TRUE (instrument->setupProcessing (rate, blockSize, 2)) << instrument->getLastError();
    }

    void TearDown() override { instrument.reset(); }

    static inline std::unique_ptr<hostedtests::ScratchInstall> install;
    static inline std::shared_ptr<HostedModule> module;
    std::unique_ptr<HostedInstrument> instrument;
};
} // namespace

TEST_F (GeneratedBank, NotesSoundAtTheirPitch)
{
    struct Case
    {
        int note;
        double frequency;
    };
    for (const auto& c : { Case { 69, 440.0 }, Case { 81, 880.0 }, Case { 62, 440.0 * std::pow (2.0, -7.0 / 12.0) } })
    {
        const auto out =
            render (*instrument, 0.5,
                    { { 0.0, MidiEvent::noteOn (0, 0, c.note, 1.0f) }, { 0.45, MidiEvent::noteOff (0, 0, c.note) } });
        const auto measured =
            testaudio::estimateFrequency (out.getReadPointer (0) + (int) seconds (0.05), (int) seconds (0.35), rate);
        EXPECT_NEAR (measured, c.frequency, c.frequency * 0.002) << "note " << c.note;
        EXPECT_GT (testaudio::rms (out, (int) seconds (0.05), (int) seconds (0.35)), 0.05f);
        render (*instrument, 0.3, {}); // let the release finish
    }
}

TEST_F (GeneratedBank, NotesOutsideEveryRangeAreSilent)
{
    for (int note : { 0, 39, 91, 99, 111, 127 })
    {
        const auto out = render (*instrument, 0.2, { { 0.0, MidiEvent::noteOn (0, 0, note, 1.0f) } });
        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "note " << note;
    }
}

TEST_F (GeneratedBank, LaterOverlappingRegionHoldsWhileTheEarlierFades)
{
    const auto out = render (*instrument, 0.6, { { 0.0, MidiEvent::noteOn (0, 0, 105, 1.0f) } });
    const auto* left = out.getReadPointer (0);
    const auto window = (int) seconds (0.02);

    const auto at = [&] (double t, double f)
    { return testaudio::toneAmplitude (left + (int) seconds (t), window, rate, f); };

    // Starting the later region releases the voice of the earlier one on the same key. That voice is
    // still at the start of its attack, so its release begins from (near) zero: it is gone well within
    // the 0.18 s release, while the later region holds at full level (0.5 peak at the default -6 dB).
    const auto fullLevel = 0.5 * juce::Decibels::decibelsToGain (-6.0);
    for (double t : { 0.19, 0.3, 0.55 })
    {
        EXPECT_LT (at (t, 300.0), 0.005) << t << " s";
        EXPECT_NEAR (at (t, 600.0), fullLevel, 0.02) << t << " s";
    }

    // Played alone, the earlier region does sound: its silence above comes from the overlap.
    const auto alone = render (*instrument, 0.3, { { 0.0, MidiEvent::noteOn (0, 0, 104, 1.0f) } });
    const auto aloneFrequency = 300.0 * std::pow (2.0, -1.0 / 12.0);
    EXPECT_NEAR (
        testaudio::toneAmplitude (alone.getReadPointer (0) + (int) seconds (0.1), window, rate, aloneFrequency),
        fullLevel, 0.03);
}

TEST_F (GeneratedBank, NoteOffReleasesInAbout180ms)
{
    const auto out = render (*instrument, 0.8,
                             { { 0.0, MidiEvent::noteOn (0, 0, 69, 1.0f) }, { 0.4, MidiEvent::noteOff (0, 0, 69) } });
    const auto held = testaudio::rms (out, (int) seconds (0.3), (int) seconds (0.05));
    const auto halfway = testaudio::rms (out, (int) seconds (0.48), (int) seconds (0.02));
    const auto after = out.getMagnitude ((int) seconds (0.4 + 0.19), (int) seconds (0.1));

    EXPECT_GT (held, 0.05f);
    EXPECT_NEAR (halfway / held, 0.5f, 0.12f) << "a linear 0.18 s release is about half way at 90 ms";
    EXPECT_EQ (after, 0.0f);
}

TEST_F (GeneratedBank, VelocityScalesTheLevel)
{
    float levels[2] {};
    const float velocities[2] { 1.0f, 0.5f };
    for (int i = 0; i < 2; ++i)
    {
        const auto out =
            render (*instrument, 0.4,
                    { { 0.0, MidiEvent::noteOn (0, 0, 69, velocities[i]) }, { 0.35, MidiEvent::noteOff (0, 0, 69) } });
        levels[i] = testaudio::rms (out, (int) seconds (0.1), (int) seconds (0.2));
        render (*instrument, 0.3, {});
    }
    EXPECT_NEAR (levels[1] / levels[0], 0.5f, 0.02f);
}

TEST (ShippedBank, EveryRegionSounds)
{
    // The bundle as built carries the shipped bank in Contents/Resources, the first place searched.
    const auto bankFile = moduletests::builtBundle().getChildFile ("Contents/Resources/KALDRO5/KALDRO5.sfz");
    ASSERT_TRUE (bankFile.existsAsFile());

    juce::StringArray lines;
    lines.addLines (bankFile.loadFileAsString());
    std::vector<int> roots;
    for (const auto& line : lines)
        if (line.trim().startsWith ("<region>"))
            roots.push_back (line.fromFirstOccurrenceOf ("pitch_keycenter=", false, false).getIntValue());
    ASSERT_GE (roots.size(), 20u);

    auto module = moduletests::loadModule();
    ASSERT_NE (module, nullptr);
    std::string error;
    auto instrument = HostedInstrument::create (module, error);
    ASSERT_NE (instrument, nullptr) << error;
    ASSERT_TRUE (instrument->setupProcessing (rate, blockSize, 2));

    for (int root : roots)
    {
        const auto out =
            render (*instrument, 0.3,
                    { { 0.0, MidiEvent::noteOn (0, 0, root, 0.8f) }, { 0.25, MidiEvent::noteOff (0, 0, root) } });
        EXPECT_GT (testaudio::rms (out, 0, (int) seconds (0.25)), 0.005f) << "region at note " << root;
        EXPECT_TRUE (testaudio::allFinite (out));
        render (*instrument, 0.25, {});
    }
}
