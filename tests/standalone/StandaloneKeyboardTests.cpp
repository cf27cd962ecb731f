// The standalone application's keyboard, as its audio callback hears it: a key played on it reaches the
// instrument through the same collector the application's audio device reads, and sounds at its pitch.
// (This machine has no sound card for the running application to play through, so the sound is
// measured here, on the instrument the keyboard plays.)

#include "TestAudio.h"

#include "plugin/Kaldro5AudioProcessor.h"
#include "standalone/SavedStateFile.h"
#include "standalone/StandaloneKeyboard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// One block as the application's audio callback makes it: the MIDI the collector holds, then the instrument.
juce::AudioBuffer<float> renderBlock (Kaldro5AudioProcessor& instrument, juce::MidiMessageCollector& collector)
{
    juce::MidiBuffer midi;
    collector.removeNextBlockOfMessages (midi, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    instrument.processBlock (buffer, midi);
    return buffer;
}
} // namespace

TEST (StandaloneKeyboard, AKeyPlayedOnItSoundsAtItsPitchAndStopsWhenLetGo)
{
    juce::ScopedJuceInitialiser_GUI gui;

    // The instrument with one sine sound, A4 at 440 Hz, over the whole keyboard, as the loader would make it.
    Kaldro5AudioProcessor instrument;
    instrument.setPlayConfigDetails (0, 2, rate, blockSize);
    instrument.prepareToPlay (rate, blockSize);
    {
        const juce::ScopedLock sl (instrument.engine.lock);
        instrument.engine.synth.addSound (testaudio::makePooledSineSound (0, 127, 69, 440.0));
        instrument.engine.loaded = true;
    }

    juce::MidiMessageCollector collector;
    collector.reset (rate);
    StandaloneKeyboard keyboard (collector);
    keyboard.setSize (640, StandaloneKeyboard::preferredHeight);

    // The 88 keys across the window, and A on the computer's keyboard playing middle C.
    EXPECT_EQ (keyboard.keys.getRangeStart(), 21);
    EXPECT_EQ (keyboard.keys.getRangeEnd(), 108);
    EXPECT_TRUE (keyboard.keys.getWantsKeyboardFocus());

    // Silence before the key.
    EXPECT_LT (testaudio::rms (renderBlock (instrument, collector)), 1e-6f);

    // Middle C pressed, as the mouse or the key A presses it.
    keyboard.state.noteOn (1, 60, 0.7f);
    juce::AudioBuffer<float> held (2, blockSize * 16);
    for (int b = 0; b < 16; ++b)
    {
        const auto block = renderBlock (instrument, collector);
        for (int channel = 0; channel < 2; ++channel)
            held.copyFrom (channel, b * blockSize, block, channel, 0, blockSize);
    }

    const auto middleC = 440.0 * std::pow (2.0, -9.0 / 12.0);
    EXPECT_GT (testaudio::rms (held, blockSize * 4, blockSize * 12), 0.01f);
    EXPECT_NEAR (testaudio::estimateFrequency (held.getReadPointer (0, blockSize * 4), blockSize * 12, rate), middleC,
                 0.5);

    // Let go: after the release the instrument is silent again.
    keyboard.state.noteOff (1, 60, 0.0f);
    for (int b = 0; b < 40; ++b)
        renderBlock (instrument, collector);
    EXPECT_LT (testaudio::rms (renderBlock (instrument, collector)), 1e-5f);
}

// Load lists only saved states and refuses any other file before it reaches the instrument; Save adds the
// extension.
TEST (StandaloneStateFiles, OnlyTheInstrumentsOwnStateIsTakenAndSavedFilesCarryTheExtension)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Kaldro5AudioProcessor instrument;
    juce::MemoryBlock saved;
    instrument.getStateInformation (saved);

    juce::MemoryBlock otherRoot;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("PROGRAM"), otherRoot);
    juce::MemoryBlock png;
    png.append ("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    juce::MemoryBlock cutShort (saved.getData(), 8);
    const juce::String text ("<PARAMETERS/>");

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool taken;
    };
    const Case cases[] = {
        { "a saved state", saved, true },
        { "another program's chunk", otherRoot, false },
        { "a picture", png, false },
        { "the state's header only", cutShort, false },
        { "bare XML text", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), false },
        { "an empty file", juce::MemoryBlock(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (savedstatefile::isSavedState (c.bytes), c.taken) << c.what;

    EXPECT_EQ (savedstatefile::pattern(), "*.kaldro5state");
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    EXPECT_EQ (savedstatefile::withExtension (folder.getChildFile ("evening")).getFileName(), "evening.kaldro5state");
    EXPECT_EQ (savedstatefile::withExtension (folder.getChildFile ("evening.kaldro5state")).getFileName(),
               "evening.kaldro5state");
}
