// Samples streamed from disk, heard through the built module: an offline render plays exactly what the
// whole decoded samples play, and a live host hears the same while the streamer keeps up.

#include "HostedSupport.h"
#include "LongSampleBank.h"

#include "voices/SampleEngine.h"

#include <gtest/gtest.h>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::MidiEvent;

struct LongSampleRegions
{
    static void write (const juce::File& folder, const juce::File&) { testaudio::writeLongSampleBank (folder); }
};

using LongSampleBank = hostedtests::HostedBank<LongSampleRegions>;

constexpr double seconds = 4.0;
constexpr int blockSize = 256;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KALDRO5_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KALDRO5_UNDER_SANITIZER 1
#endif
#endif
#ifdef KALDRO5_UNDER_SANITIZER
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif

std::vector<std::pair<double, MidiEvent>> asHostEvents (const std::vector<testaudio::TimedMessage>& messages)
{
    std::vector<std::pair<double, MidiEvent>> events;

    for (const auto& [time, message] : messages)
    {
        const auto channel = message.getChannel() - 1;

        if (message.isNoteOn())
            events.push_back (
                { time, MidiEvent::noteOn (0, channel, message.getNoteNumber(), message.getFloatVelocity()) });
        else if (message.isNoteOff())
            events.push_back ({ time, MidiEvent::noteOff (0, channel, message.getNoteNumber()) });
        else if (message.isController())
            events.push_back ({ time,
                                MidiEvent::controller (0, channel, message.getControllerNumber(),
                                                       (float) message.getControllerValue() / 127.0f) });
    }

    return events;
}

// What the processor makes of the whole decoded samples: the engine's output at the default Volume.
juce::AudioBuffer<float> wholePlayback (
    const juce::File& bankFile, double rate,
    const std::vector<testaudio::TimedMessage>& messages = testaudio::longSamplePerformance(), double length = seconds)
{
    SampleEngine engine;
    engine.headSeconds = DecodedSample::wholeFile;
    EXPECT_TRUE (engine.loadBank (bankFile));

    auto out = testaudio::renderEngine (engine, messages, length, rate, blockSize);
    out.applyGain (juce::Decibels::decibelsToGain (-6.0f));
    return out;
}
// Blocks handed over no faster than they play, as a sound card asks for them.
juce::AudioBuffer<float> renderAtPace (HostedInstrument& instrument,
                                       const std::vector<std::pair<double, MidiEvent>>& events, double rate,
                                       double length = seconds)
{
    const auto total = (int) (length * rate);
    juce::AudioBuffer<float> heard (2, total), block (2, blockSize);
    const auto startedAt = juce::Time::getMillisecondCounterHiRes();

    for (int pos = 0; pos < total; pos += blockSize)
    {
        while (juce::Time::getMillisecondCounterHiRes() < startedAt + 1000.0 * pos / rate)
            juce::Thread::sleep (1);

        const auto n = std::min (blockSize, total - pos);
        const auto inBlock = hostedtests::eventsInBlock (events, pos, n, rate);
        block.clear();
        EXPECT_TRUE (instrument.process (block.getArrayOfWritePointers(), 2, n, inBlock));

        for (int channel = 0; channel < 2; ++channel)
            heard.copyFrom (channel, pos, block, channel, 0, n);
    }

    return heard;
}

} // namespace

TEST_F (LongSampleBank, OfflineRendersPlayTheWholeSamplesBitForBit)
{
    // WAV, FLAC and Ogg Vorbis at 32 to 96 kHz, at a host rate that equals none of them and one that
    // equals two; held, repeated, pedalled and taken-over notes.
    for (const auto rate : { 44100.0, 88200.0 })
    {
        SCOPED_TRACE (rate);
        ASSERT_TRUE (instrument->setupProcessing (rate, blockSize, 2, HostedInstrument::ProcessMode::offline));

        const auto heard = hostedtests::render (*instrument, seconds, asHostEvents (testaudio::longSamplePerformance()),
                                                rate, blockSize);
        const auto whole = wholePlayback (install->bankFile(), rate);

        ASSERT_GT (whole.getMagnitude (0, whole.getNumSamples()), 0.05f);
        EXPECT_EQ (testaudio::firstDifference (heard, whole), -1);
    }
}

TEST_F (LongSampleBank, ALiveHostHearsTheSameWhileTheStreamerKeepsUp)
{
    constexpr double rate = 48000.0;
    ASSERT_TRUE (instrument->setupProcessing (rate, blockSize, 2, HostedInstrument::ProcessMode::realtime));

    const auto whole = wholePlayback (install->bankFile(), rate);
    const auto events = asHostEvents (testaudio::longSamplePerformance());

    // A machine busy with other work may hold the streamer back for longer than a head lasts; that is a
    // starvation, not a fault, so a run that meets one is played again, up to three times.
    int differs = 0;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        differs = testaudio::firstDifference (renderAtPace (*instrument, events, rate), whole);

        if (differs < 0)
            break;
    }

    EXPECT_EQ (differs, -1);
}

// Several hundred note-ons at one sample, far more than the instrument has voices or streams: every note
// that keeps its voice goes on past its head exactly as the whole sample plays, whether the host renders
// offline or live at the pace of a sound card.
TEST_F (LongSampleBank, ABurstOfNoteOnsStreamsEveryNoteThatKeepsItsVoice)
{
    constexpr double rate = 48000.0;
    constexpr double length = 2.0;
    std::vector<testaudio::TimedMessage> burst;

    for (int channel = 1; channel <= 16; ++channel)
        for (int key = 30; key < 90; key += 3)
            burst.push_back ({ 0.0, juce::MidiMessage::noteOn (channel, key, (juce::uint8) 100) });

    const auto whole = wholePlayback (install->bankFile(), rate, burst, length);
    ASSERT_GT (whole.getMagnitude ((int) (1.5 * rate), (int) (0.5 * rate)), 0.05f) << "notes sound past their heads";

    const auto events = asHostEvents (burst);

    for (const auto mode : { HostedInstrument::ProcessMode::offline, HostedInstrument::ProcessMode::realtime })
    {
        const auto offline = mode == HostedInstrument::ProcessMode::offline;
        SCOPED_TRACE (offline ? "offline" : "live");

        // Live, the streamer has a head's quarter of a second to open 64 files, find where each head ends
        // and decode a first chunk; a sanitizer's slow-down would make that a measure of the sanitizer.
        if (! offline && underSanitizer)
            continue;

        ASSERT_TRUE (instrument->setupProcessing (rate, blockSize, 2, mode));

        const auto heard = offline ? hostedtests::render (*instrument, length, events, rate, blockSize)
                                   : renderAtPace (*instrument, events, rate, length);
        EXPECT_EQ (testaudio::firstDifference (heard, whole), -1);
    }
}
