#include "StreamingBank.h"

#include "Fatal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace
{
// The library's layout: 16 velocity packages, each with 30 keys from A0 to C8, three semitones apart.
constexpr int numLayers = 16;
constexpr int lowestKey = 21;
constexpr int keyStep = 3;
constexpr int numKeys = 30;

juce::String keyName (int key)
{
    static const char* names[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    return juce::String (names[key % 12]) + juce::String (key / 12 - 1);
}

// The file of a sampled key in a layer, as the packages name them (sharps written as such).
juce::File libraryFile (const juce::File& library, int layer, int key)
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto name = juce::String (names[key % 12]) + juce::String (key / 12 - 1) + "v" + juce::String (layer);
    return library.getChildFile ("piano-velocity" + juce::String (layer) + "/audio/" + name + ".ogg");
}

juce::File benchmarkFolder()
{
    return juce::File (KALDRO5_SOURCE_DIR).getChildFile (".deps/benchmark-banks");
}

StreamingBank makeLibraryBank()
{
    StreamingBank bank;
    bank.name = "piano library";
    const auto library = pianoLibraryFolder();

    // The bank lives beside the packages, naming them by relative path; the session reaches it through a
    // link.
    juce::String text;

    for (int layer = 1; layer <= numLayers; ++layer)
    {
        const auto lowVelocity = (layer - 1) * 127 / numLayers + 1;
        const auto highVelocity = layer * 127 / numLayers;

        for (int k = 0; k < numKeys; ++k)
        {
            const auto key = lowestKey + k * keyStep;
            const auto file = libraryFile (library, layer, key);
            requireThat (file.existsAsFile(), "the piano library lacks " + file.getFullPathName().toStdString());
            bank.files.push_back (file);

            text << "<region> sample=" << file.getRelativePathFrom (library) << " lokey=" << juce::jmax (0, key - 1)
                 << " hikey=" << juce::jmin (127, key + 1) << " pitch_keycenter=" << key << " lovel=" << lowVelocity
                 << " hivel=" << highVelocity << "\n";
        }
    }

    library.getChildFile ("KALDRO5.sfz").replaceWithText (text);

    bank.session = benchmarkFolder().getChildFile ("library-session");
    const auto resources = bank.session.getChildFile ("Resources");
    resources.createDirectory();
    const auto link = resources.getChildFile ("KALDRO5");
    link.deleteFile();
    requireThat (library.createSymbolicLink (link, true), "cannot link the library into the session folder");
    bank.bankFile = link.getChildFile ("KALDRO5.sfz");
    return bank;
}

StreamingBank makeGeneratedBank()
{
    StreamingBank bank;
    bank.name = "generated";
    bank.session = benchmarkFolder().getChildFile ("generated-session");
    const auto folder = bank.session.getChildFile ("Resources/KALDRO5");
    folder.createDirectory();

    // Eight seconds per file, stereo 48 kHz: long enough that every note streams, small enough to write
    // in a moment. One file per three keys, two layers.
    constexpr double rate = 48000.0;
    constexpr int frames = (int) (8.0 * rate);
    juce::WavAudioFormat wav;
    juce::String text;

    for (int layer = 1; layer <= 2; ++layer)
    {
        for (int k = 0; k < numKeys; ++k)
        {
            const auto key = lowestKey + k * keyStep;
            const auto file = folder.getChildFile (keyName (key) + "-" + juce::String (layer) + ".wav");
            bank.files.push_back (file);

            if (! file.existsAsFile())
            {
                juce::AudioBuffer<float> audio (2, frames);
                const auto frequency = 440.0 * std::pow (2.0, (key - 69) / 12.0);

                for (int i = 0; i < frames; ++i)
                {
                    const auto level = (float) (0.3 * layer * std::exp (-i / (2.0 * rate)));
                    const auto value =
                        level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
                    audio.setSample (0, i, value);
                    audio.setSample (1, i, value * 0.9f);
                }

                std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
                requireThat (stream != nullptr, "cannot write " + file.getFullPathName().toStdString());
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
                requireThat (writer != nullptr, "cannot write a WAV file");
                stream.release();
                writer->writeFromAudioSampleBuffer (audio, 0, frames);
            }

            text << "<region> sample=" << file.getFileName() << " lokey=" << juce::jmax (0, key - 1)
                 << " hikey=" << juce::jmin (127, key + 1) << " pitch_keycenter=" << key
                 << " lovel=" << (layer == 1 ? 1 : 64) << " hivel=" << (layer == 1 ? 63 : 127) << "\n";
        }
    }

    bank.bankFile = folder.getChildFile ("KALDRO5.sfz");
    bank.bankFile.replaceWithText (text);
    return bank;
}
} // namespace

juce::File pianoLibraryFolder()
{
    return juce::File (KALDRO5_SOURCE_DIR).getChildFile (".deps/piano-library");
}

bool pianoLibraryIsPresent()
{
    return libraryFile (pianoLibraryFolder(), numLayers, lowestKey + (numKeys - 1) * keyStep).existsAsFile();
}

const StreamingBank& StreamingBank::get (bool useLibrary)
{
    const auto withSize = [] (StreamingBank bank)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (const auto& file : bank.files)
        {
            const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            requireThat (reader != nullptr, "cannot open " + file.getFullPathName().toStdString());
            bank.pcm16Bytes += reader->lengthInSamples * juce::jmin (2, (int) reader->numChannels) * 2;
        }

        return bank;
    };

    if (useLibrary)
    {
        static const StreamingBank library = withSize (makeLibraryBank());
        return library;
    }

    static const StreamingBank generated = withSize (makeGeneratedBank());
    return generated;
}

std::vector<std::pair<double, juce::MidiMessage>> densePiece (double seconds)
{
    std::vector<std::pair<double, juce::MidiMessage>> events;
    juce::Random random (21);

    // The pedal goes down at the start of every four-second phrase and up just before its end.
    for (double phrase = 0.0; phrase < seconds; phrase += 4.0)
    {
        events.push_back ({ phrase + 0.01, juce::MidiMessage::controllerEvent (1, 64, 127) });
        events.push_back ({ phrase + 3.9, juce::MidiMessage::controllerEvent (1, 64, 0) });
    }

    // An arpeggio of eight notes a second rising and falling over five octaves, at a dynamic that swells
    // through every layer; a chord of four notes every second.
    const auto note = [&] (double at, int key, int velocity, double length)
    {
        events.push_back ({ at, juce::MidiMessage::noteOn (1, key, (juce::uint8) juce::jlimit (1, 127, velocity)) });
        events.push_back ({ juce::jmin (seconds, at + length), juce::MidiMessage::noteOff (1, key) });
    };

    int step = 0;

    for (double at = 0.0; at < seconds - 0.2; at += 0.125, ++step)
    {
        const auto position = step % 40;
        const auto key = 28 + 2 * (position < 20 ? position : 40 - position) + (step / 40) % 12;
        const auto velocity = 20 + (int) (100.0 * (0.5 + 0.5 * std::sin (at * 0.7))) + random.nextInt (8);
        note (at, key, velocity, 0.3);

        if (step % 8 == 0)
            for (const auto interval : { 0, 4, 7, 12 })
                note (at, 60 + (step / 8) % 12 + interval, velocity, 0.9);
    }

    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    return events;
}
