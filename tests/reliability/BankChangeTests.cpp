// The built module with a bank changed on disk between two of its instances, as a user edits a bank while
// a project stays open: the instances share what they load of one bank, yet the next instance plays the
// bank as it now is, and the earlier one goes on playing what it loaded.

#include "BuiltModule.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::MidiEvent;

constexpr double rate = 44100.0;
constexpr int blockSize = 512, numBlocks = 20, attackBlocks = 2;

// The small bank's first tone: 110 Hz on its root key.
constexpr int key = 8;
constexpr double toneFrequency = 110.0;

/** One note on the first tone's root key, past its attack (within the sample's head). */
juce::AudioBuffer<float> playNote (HostedInstrument& instrument)
{
    juce::AudioBuffer<float> out (2, blockSize * (numBlocks - attackBlocks));
    juce::AudioBuffer<float> block (2, blockSize);

    for (int i = 0; i < numBlocks; ++i)
    {
        block.clear();
        EXPECT_TRUE (instrument.process (block.getArrayOfWritePointers(), 2, blockSize,
                                         i == 0 ? std::vector<MidiEvent> { MidiEvent::noteOn (0, 0, key, 1.0f) }
                                                : std::vector<MidiEvent> {}))
            << instrument.getLastError();

        if (i >= attackBlocks)
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, (i - attackBlocks) * blockSize, block, ch, 0, blockSize);
    }

    // Silence, so that the next note starts from nothing.
    for (int i = 0; i < 40; ++i)
    {
        block.clear();
        instrument.process (block.getArrayOfWritePointers(), 2, blockSize,
                            i == 0 ? std::vector<MidiEvent> { MidiEvent::noteOff (0, 0, key) }
                                   : std::vector<MidiEvent> {});
    }

    return out;
}

double amplitudeAt (const juce::AudioBuffer<float>& out, double frequency)
{
    return testaudio::toneAmplitude (out.getReadPointer (0), out.getNumSamples(), rate, frequency);
}

/** The note played `heard` and not `other`: the one stands at least 20 dB over the other. */
void expectPlayed (const juce::AudioBuffer<float>& out, double heard, double other, const char* who)
{
    const auto wanted = amplitudeAt (out, heard), unwanted = amplitudeAt (out, other);
    EXPECT_GT (wanted, 0.01) << who << " plays " << heard << " Hz";
    EXPECT_GT (wanted, 10.0 * unwanted) << who << ": " << wanted << " at " << heard << " Hz, " << unwanted << " at "
                                        << other << " Hz";
}

void writeTone (const juce::File& file, double frequency, int frames)
{
    EXPECT_TRUE (testaudio::writeAudioFile (file, testaudio::makeSine (2, frames, rate, frequency), rate));
}
} // namespace

TEST (BankChange, ABankChangedOnDiskBetweenTwoInstancesIsPlayedAsItNowIsByTheSecond)
{
    struct Change
    {
        const char* what;
        std::function<void (const juce::File& bankFolder)> apply;
        double frequency; // what the key plays once the bank has changed
    };

    using Bundle = reliability::SmallBankBundle;

    const Change changes[] = {
        { "the text: every recorded pitch an octave higher",
          [] (const juce::File& folder)
          {
              juce::String text ("// every region's recording an octave above its keys\n");

              for (int i = 0; i < Bundle::numSamples; ++i)
                  text << "<region> sample=tone" << i << ".wav lokey=" << i * 16 << " hikey=" << i * 16 + 15
                       << " pitch_keycenter=" << i * 16 + 8 + 12 << "\n";

              EXPECT_TRUE (folder.getChildFile ("KALDRO5.sfz").replaceWithText (text));
          },
          toneFrequency / 2.0 },
        { "a sample rewritten in place",
          [] (const juce::File& folder)
          {
              const auto other = folder.getChildFile ("other.wav");
              writeTone (other, toneFrequency * 1.5, Bundle::framesPerSample / 2);
              juce::MemoryBlock bytes;
              ASSERT_TRUE (other.loadFileAsData (bytes));
              ASSERT_TRUE (other.deleteFile());
              juce::FileOutputStream out (folder.getChildFile ("tone0.wav"));
              ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
              ASSERT_TRUE (out.write (bytes.getData(), bytes.getSize()));
          },
          toneFrequency * 1.5 },
        { "a sample replaced by another file",
          [] (const juce::File& folder)
          {
              const auto other = folder.getChildFile ("other.wav");
              writeTone (other, toneFrequency * 1.5, Bundle::framesPerSample);
              EXPECT_TRUE (other.moveFileTo (folder.getChildFile ("tone0.wav")));
          },
          toneFrequency * 1.5 },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        Bundle bundle;
        auto module = moduletests::loadModule (bundle.get());
        ASSERT_NE (module, nullptr);

        const auto first = reliability::createInstrument (module, rate);
        ASSERT_NE (first, nullptr);
        expectPlayed (playNote (*first), toneFrequency, change.frequency, "the first instance");

        change.apply (bundle.get().getChildFile ("Contents/Resources/KALDRO5"));

        const auto second = reliability::createInstrument (module, rate);
        ASSERT_NE (second, nullptr);
        const auto fromSecond = playNote (*second);
        expectPlayed (fromSecond, change.frequency, toneFrequency, "the instance created after the change");
        expectPlayed (playNote (*first), toneFrequency, change.frequency, "the first instance, still");

        // A further instance's first note is exactly the second's.
        const auto third = reliability::createInstrument (module, rate);
        ASSERT_NE (third, nullptr);
        const auto fromThird = playNote (*third);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < fromSecond.getNumSamples(); ++i)
                ASSERT_EQ (fromThird.getSample (ch, i), fromSecond.getSample (ch, i)) << "channel " << ch << ", " << i;
    }
}
