#include "StreamingBank.h"

#include "Fatal.h"
#include "ShippedBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace
{
// The generated bank's layout: 30 keys from A0 to C8, three semitones apart, as the shipped bank samples them.
constexpr int lowestKey = 21;
constexpr int keyStep = 3;
constexpr int numKeys = 30;

juce::String keyName (int key)
{
    static const char* names[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    return juce::String (names[key % 12]) + juce::String (key / 12 - 1);
}

juce::File benchmarkFolder()
{
    return juce::File (KALDRO5_SOURCE_DIR).getChildFile (".deps/benchmark-banks");
}

StreamingBank makeShippedBank()
{
    const auto& shipped = ShippedBank::get();
    StreamingBank bank;
    bank.name = "shipped";
    bank.session = ShippedBank::getSession();
    bank.bankFile = shipped.bankFile;
    bank.pcm16Bytes = shipped.pcm16Bytes;
    bank.numRegions = (int) shipped.regions.size();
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

            bank.pcm16Bytes += (std::int64_t) frames * 2 * 2;
            ++bank.numRegions;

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

const StreamingBank& StreamingBank::get (bool shipped)
{
    if (shipped)
    {
        static const StreamingBank bank = makeShippedBank();
        return bank;
    }

    static const StreamingBank generated = makeGeneratedBank();
    return generated;
}

const StreamingBank& StreamingBank::named (const std::string& name)
{
    requireThat (name == "shipped" || name == "generated", "unknown streaming bank " + name);
    return get (name == "shipped");
}

std::vector<std::pair<double, juce::MidiMessage>> densePiece (double seconds)
{
    std::vector<std::pair<double, juce::MidiMessage>> events;
    juce::Random random (21);

    // Every note ends, and the pedal goes up, a little before the piece does, so that the last release
    // sounds start within it.
    const auto last = seconds - 0.05;

    // The pedal goes down at the start of every four-second phrase and up just before its end.
    for (double phrase = 0.0; phrase < seconds; phrase += 4.0)
    {
        events.push_back ({ phrase + 0.01, juce::MidiMessage::controllerEvent (1, 64, 127) });
        events.push_back ({ juce::jmin (last, phrase + 3.9), juce::MidiMessage::controllerEvent (1, 64, 0) });
    }

    // An arpeggio of eight notes a second rising and falling over five octaves, at a dynamic that swells
    // through every layer; a chord of four notes every second.
    const auto note = [&] (double at, int key, int velocity, double length)
    {
        events.push_back ({ at, juce::MidiMessage::noteOn (1, key, (juce::uint8) juce::jlimit (1, 127, velocity)) });
        events.push_back ({ juce::jmin (last, at + length), juce::MidiMessage::noteOff (1, key) });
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
