// Broken and hostile sample files in a bank: each is either left out or plays what it really holds, the
// bank's other regions still play, nothing crashes, hangs or allocates what a header merely claims, and
// the bank checker tells the author the same thing the instrument does.

#include "BankCheck.h"
#include "HostileFiles.h"
#include "TestAudio.h"

#include "voices/PooledSamplerSound.h"
#include "voices/SampleEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using hostile::encode;

enum class Outcome
{
    dropped,
    plays
};

struct SampleCase
{
    const char* fileName;
    std::function<juce::MemoryBlock()> bytes;
    Outcome outcome;
    const char* checkerReason = ""; // what the bank checker tells the author about a dropped file
};

// Byte offsets in the 44-byte header of testaudio::makeWavBytes.
constexpr size_t wavChannels = 22, wavRate = 24, wavBits = 34, wavDataSize = 40;

// The start of what the bank checker says about each kind of dropped file.
constexpr auto overstates = "the sample's header states more audio than the file holds";
constexpr auto damaged = "the sample's chunks run past the end of the file";
constexpr auto channels = "unsupported channel count";
constexpr auto bitDepth = "unsupported bit depth";
constexpr auto rate = "unsupported sample rate";
constexpr auto noDecoder = "no decoder takes the sample";
constexpr auto levels = "levels not playable";
constexpr auto missing = "sample file missing"; // a file of no bytes is not written at all

juce::MemoryBlock wavWithField (size_t offset, uint64_t value, int numBytes, juce::uint32 frames = 6000)
{
    return hostile::withField (testaudio::makeWavBytes (1, 44100, frames, frames), offset, value, numBytes);
}

juce::MemoryBlock chainedOgg()
{
    auto bytes = encode (".ogg", 2);
    const auto mono = encode (".ogg", 1);
    bytes.append (mono.getData(), mono.getSize());
    return bytes;
}

// Long enough for the encoder to spread the audio over several pages after its headers.
juce::MemoryBlock longOgg()
{
    return encode (".ogg", 1, 20 * 44100);
}

std::vector<float> sineWith (float oddSample)
{
    std::vector<float> samples (4410);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin (0.0627f * (float) i);
    samples[2000] = oddSample;
    return samples;
}

const SampleCase hostileSamples[] = {
    // WAV: the header's frame count, layout and rate are all taken on trust by the framework.
    { "truncated.wav", [] { return hostile::truncated (encode (".wav"), 0.5); }, Outcome::dropped, overstates },
    { "states four billion frames.wav", [] { return wavWithField (wavDataSize, 0xffffffffu, 4, 10); }, Outcome::dropped,
      overstates },
    { "scrambled.wav", [] { return hostile::scrambled (encode (".wav"), 12); }, Outcome::dropped, damaged },
    { "3000 channels.wav", [] { return wavWithField (wavChannels, 3000, 2); }, Outcome::dropped, channels },
    { "12-bit.wav", [] { return wavWithField (wavBits, 12, 2); }, Outcome::dropped, bitDepth },
    { "two gigahertz.wav", [] { return wavWithField (wavRate, 2000000000u, 4); }, Outcome::dropped, rate },
    { "zero rate.wav", [] { return wavWithField (wavRate, 0, 4); }, Outcome::dropped, noDecoder },
    { "float.wav", [] { return hostile::makeFloatWavBytes (sineWith (0.9f)); }, Outcome::plays },
    // Whole and valid, but the framework's reader takes no 64-bit samples.
    { "64-bit float.wav", [] { return hostile::makeFloatWavBytes (sineWith (0.9f), 44100, 64); }, Outcome::dropped,
      bitDepth },
    { "float holding NaN.wav", [] { return hostile::makeFloatWavBytes (sineWith (std::nanf (""))); }, Outcome::dropped,
      levels },
    { "float holding infinity.wav", [] { return hostile::makeFloatWavBytes (sineWith (INFINITY)); }, Outcome::dropped,
      levels },
    { "float holding 1e30.wav", [] { return hostile::makeFloatWavBytes (sineWith (1.0e30f)); }, Outcome::dropped,
      levels },
    { "empty file.wav", [] { return juce::MemoryBlock(); }, Outcome::dropped, missing },
    { "list chunk running past the end.wav",
      [] { return hostile::withTrailingChunk (encode (".wav"), "LISTadtl", 0xfffffff0u); }, Outcome::dropped, damaged },

    // AIFF
    { "truncated.aiff", [] { return hostile::truncated (encode (".aiff"), 0.5); }, Outcome::dropped, overstates },
    { "3000 channels.aiff", [] { return hostile::makeAiffBytes (3000, 44100, 2, 2); }, Outcome::dropped, channels },
    { "zero rate.aiff", [] { return hostile::makeAiffBytes (1, 0, 1000, 1000); }, Outcome::dropped, noDecoder },
    { "empty file.aiff", [] { return juce::MemoryBlock(); }, Outcome::dropped, missing },
    { "comments chunk claiming 65535 notes.aiff",
      [] { return hostile::withTrailingChunk (encode (".aiff"), "COMT\xff\xff", 6, true); }, Outcome::dropped,
      damaged },

    // FLAC: a compressed file may state any length; what it can hold is bounded by its size.
    { "truncated.flac", [] { return hostile::truncated (encode (".flac"), 0.5); }, Outcome::plays },
    { "scrambled.flac", [] { return hostile::scrambled (encode (".flac"), 200); }, Outcome::plays },
    { "states 2^36 frames.flac", [] { return hostile::withFlacLength (encode (".flac"), (1ull << 36) - 1); },
      Outcome::dropped, overstates },
    { "states 16M frames.flac", [] { return hostile::withFlacLength (encode (".flac"), 1u << 24); }, Outcome::dropped,
      overstates },
    { "zero rate.flac", [] { return hostile::withFlacSampleRate (encode (".flac"), 0); }, Outcome::dropped, noDecoder },
    // The framework's reader repeats the last channel a frame has for the ones it lacks.
    { "mono frames under a stereo header.flac",
      [] { return hostile::flacSplice (encode (".flac", 2), encode (".flac", 1)); }, Outcome::plays },
    { "empty file.flac", [] { return juce::MemoryBlock(); }, Outcome::dropped, missing },

    // Ogg Vorbis
    { "truncated.ogg", [] { return hostile::truncated (longOgg(), 0.7); }, Outcome::plays },
    { "truncated in its headers.ogg", [] { return hostile::truncated (encode (".ogg"), 0.5); }, Outcome::dropped,
      noDecoder },
    { "scrambled.ogg",
      []
      {
          const auto ogg = longOgg();
          return hostile::scrambled (ogg, ogg.getSize() * 3 / 5);
      },
      Outcome::plays },
    // The Ogg decoder checks an end position against the packets before it, so the length holds.
    { "end page claiming 50M frames.ogg", [] { return hostile::withOggEndPosition (encode (".ogg"), 50000000); },
      Outcome::plays },
    { "chained stereo then mono.ogg", chainedOgg, Outcome::dropped, channels },
    { "empty file.ogg", [] { return juce::MemoryBlock(); }, Outcome::dropped, missing },

    // Extensions that lie: only the format the extension names is tried.
    { "flac inside.wav", [] { return encode (".flac"); }, Outcome::dropped, noDecoder },
    { "wav inside.ogg", [] { return encode (".wav"); }, Outcome::dropped, noDecoder },
    { "ogg inside.flac", [] { return encode (".ogg"); }, Outcome::dropped, noDecoder },
};

void PrintTo (const SampleCase& sampleCase, std::ostream* out)
{
    *out << sampleCase.fileName;
}

juce::AudioBuffer<float> playKeys (SampleEngine& engine, std::initializer_list<int> keys)
{
    engine.synth.setCurrentPlaybackSampleRate (44100.0);
    juce::MidiBuffer midi;
    for (const auto key : keys)
        midi.addEvent (juce::MidiMessage::noteOn (1, key, 1.0f), 0);

    juce::AudioBuffer<float> out (2, 8192);
    out.clear();
    engine.synth.renderNextBlock (out, midi, 0, out.getNumSamples());
    return out;
}
} // namespace

class HostileSample : public ::testing::TestWithParam<SampleCase>
{
};

TEST_P (HostileSample, IsLeftOutOrPlaysWhatItHoldsAndTheRestStillPlays)
{
    const auto& sample = GetParam();
    testaudio::ScratchFolder scratch;
    ASSERT_TRUE (
        testaudio::writeAudioFile (scratch.file ("good.wav"), testaudio::makeSine (1, 22050, 44100.0, 220.0), 44100.0));
    const auto bytes = sample.bytes();
    ASSERT_TRUE (scratch.file (sample.fileName).replaceWithData (bytes.getData(), bytes.getSize()));

    const auto bank = scratch.write ("KALDRO5.sfz",
                                     juce::String ("<region> sample=good.wav lokey=60 hikey=60\n")
                                         + "<region> sample=" + sample.fileName + " lokey=61 hikey=61\n");
    SampleEngine engine;
    ASSERT_TRUE (engine.loadBank (bank));

    const auto plays = sample.outcome == Outcome::plays;
    ASSERT_EQ (engine.synth.getNumSounds(), plays ? 2 : 1);

    // None of these files was made from more than 20 seconds of audio, whatever it claims now.
    if (plays)
    {
        EXPECT_LE (dynamic_cast<PooledSamplerSound&> (*engine.synth.getSound (1)).getAudio().getNumFrames(),
                   20 * 44100 + 4);
    }

    const auto out = playKeys (engine, { 60, 61 });
    EXPECT_TRUE (testaudio::allFinite (out));
    EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), 2.0f);
    EXPECT_GT (testaudio::rms (out), 0.05f) << "the good region still plays";

    const auto report = kaldro5::bankcheck::checkBank (bank);
    EXPECT_EQ (report.loadedRegions, plays ? 2 : 1) << "the bank checker agrees";

    if (! plays)
    {
        ASSERT_EQ (report.lines.size(), 2u);
        ASSERT_STRNE (sample.checkerReason, "") << "every dropped case names the reason the author reads";
        EXPECT_TRUE (report.lines[1].reason.startsWith (sample.checkerReason)) << report.lines[1].reason;
    }
}

INSTANTIATE_TEST_SUITE_P (Reliability, HostileSample, ::testing::ValuesIn (hostileSamples),
                          [] (const auto& testParam)
                          {
                              return juce::String (testParam.param.fileName)
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyz"
                                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                  .toStdString();
                          });
