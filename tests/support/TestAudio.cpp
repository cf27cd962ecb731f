/*
 * Makes test signals, stores them as files or sampler sounds, and measures what comes back. Both
 * kinds of sampler sound start from the same generated sine, passed through a WAV in memory, so
 * they differ only in the sound class built from the reader. The measuring functions keep no state
 * between calls, and those taking a raw pointer trust the caller for the number of readable
 * samples.
 */
#include "TestAudio.h"
#include "Level.h"

#include "voices/PooledSamplerSound.h"

namespace testaudio
{
// A name of its own: test programs run side by side (ctest -j) would otherwise each find the same free
// name, share the folder, and delete it under one another.
ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("kaldro5-test-" + juce::Uuid().toDashedString(), "", false))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

juce::File ScratchFolder::write (const juce::String& relativePath, const juce::String& text) const
{
    auto f = folder.getChildFile (relativePath);
    f.getParentDirectory().createDirectory();
    // Written as UTF-8 without a byte order mark, and with bare line feeds on every platform.
    f.replaceWithText (text, false, false, "\n");
    return f;
}

juce::AudioBuffer<float> makeSine (int numChannels, int numFrames, double sampleRate, double frequency, float level)
{
    juce::AudioBuffer<float> buffer (numChannels, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        // The phase is computed afresh from the frame index in double precision, so no rounding
        // error builds up over a long buffer. Each channel gets the same value.
        const auto v = level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, i, v);
    }

    return buffer;
}

bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                     int bitsPerSample)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        return false;

    file.getParentDirectory().createDirectory();
    // A JUCE file output stream opens an existing file at its end, so without this the new audio
    // would follow the old.
    file.deleteFile();

    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());

    if (stream == nullptr)
        return false;

    // The last quality option the format lists, or 0 for a format with none: eleven options give
    // index 10.
    const auto quality = format->getQualityOptions().isEmpty() ? 0 : format->getQualityOptions().size() - 1;

    // The stream stays owned here until a writer exists, so when the format refuses the rate,
    // channel count or bit depth, returning false still closes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, quality));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::MemoryBlock makeWavBytes (int numChannels, juce::uint32 sampleRate, juce::uint32 statedFrames,
                                juce::uint32 dataFrames)
{
    const auto blockAlign = (juce::uint32) numChannels * 2;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of header plus the data. Stereo
    // with 100 stated frames has a blockAlign of 4 and gives 436. Both size fields use
    // statedFrames; only the silence written at the end uses dataFrames.
    out.writeInt ((int) (36 + statedFrames * blockAlign));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort ((short) numChannels);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) (sampleRate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) (statedFrames * blockAlign));
    out.writeRepeatedByte (0, dataFrames * blockAlign);
    return out.getMemoryBlock();
}

namespace
{
// A sine written as a 24-bit WAV into memory and opened again, so that sounds are built from a reader as
// the bank loader builds them from files.
std::unique_ptr<juce::AudioFormatReader> makeSineReader (double frequency, double seconds, double sampleRate)
{
    const auto buffer = makeSine (1, (int) (seconds * sampleRate), sampleRate, frequency);

    auto block = std::make_unique<juce::MemoryOutputStream>();
    // The writer takes over the stream, so this pointer is good only while the writer lives.
    auto* blockPtr = block.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (block.release(), sampleRate, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    // Flushing brings the WAV header up to date with the length written. Without it the bytes
    // copied next could describe an empty file, as the writer is still open.
    writer->flush();
    const juce::MemoryBlock data (blockPtr->getData(), blockPtr->getDataSize());

    // The input stream keeps its own copy of the bytes, because data ends with this function while
    // the reader goes on.
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (new juce::MemoryInputStream (data, true), true));
}

juce::BigInteger keyRange (int lowKey, int highKey)
{
    juce::BigInteger notes;
    // setRange takes a start and a count, hence the + 1 that includes highKey: keys 60 to 62 set 3
    // bits.
    notes.setRange (lowKey, highKey - lowKey + 1, true);
    return notes;
}
} // namespace

juce::SynthesiserSound::Ptr makeSineSound (int lowKey, int highKey, int rootKey, double frequency, double seconds,
                                           double sampleRate, double releaseSeconds)
{
    const auto reader = makeSineReader (frequency, seconds, sampleRate);
    // The attack is 0.02 s. The last argument caps the sample's length, and one second beyond the
    // tone keeps the cap from cutting it.
    return new juce::SamplerSound ("test", *reader, keyRange (lowKey, highKey), rootKey, 0.02, releaseSeconds,
                                   seconds + 1.0);
}

juce::SynthesiserSound::Ptr makePooledSineSound (int lowKey, int highKey, int rootKey, double frequency, double seconds,
                                                 double sampleRate, double releaseSeconds)
{
    const auto reader = makeSineReader (frequency, seconds, sampleRate);
    // The reader is decoded in full before the sound is built, so it can go when this function
    // returns.
    return new PooledSamplerSound ("test", DecodedSample::decode (*reader), keyRange (lowKey, highKey), rootKey, 0.02,
                                   releaseSeconds, seconds + 1.0);
}

float rms (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    return level::rms (buffer, start, numSamples);
}

// Divides the whole periods between the first and last upward crossings by the time they span. At
// 44100 Hz, 5 crossings over 400.9 samples are 4 periods, about 440 Hz. Fewer than two crossings,
// as in silence, give 0.
double estimateFrequency (const float* samples, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = 1; i < numSamples; ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            // The straight line between the two samples is solved for zero: -0.1 followed by 0.3
            // crosses a quarter of a sample after i - 1. The test above makes the divisor
            // positive.
            const auto position = (i - 1) + (double) -samples[i - 1] / ((double) samples[i] - samples[i - 1]);

            if (first < 0.0)
                first = position;

            last = position;
            ++crossings;
        }
    }

    if (crossings < 2)
        return 0.0;

    return sampleRate * (crossings - 1) / (last - first);
}

double toneAmplitude (const float* samples, int numSamples, double sampleRate, double frequency)
{
    const auto w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const auto coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        // A resonator tuned to the frequency; s1 and s2 hold its last two outputs, from which the
        // power is taken after the loop.
        const auto s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }

    const auto power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of peak a sums to a magnitude of about a * numSamples / 2, which the factor 2 /
    // numSamples undoes. Rounding can leave a tiny negative power, so it is raised to 0 before the
    // root.
    return numSamples > 0 ? 2.0 * std::sqrt (std::max (0.0, power)) / numSamples : 0.0;
}

// Stops at the first NaN or infinity; an empty buffer counts as finite.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

bool writeMidiFile (const juce::File& file, juce::MidiMessageSequence track, int ticksPerQuarterNote)
{
    // Links each note-on to its note-off. The track was passed by value, so the caller's sequence
    // is unchanged.
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarterNote);
    midi.addTrack (track);
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out);
}
} // namespace testaudio
