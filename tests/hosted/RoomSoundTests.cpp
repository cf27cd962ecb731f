// The rooms heard through the built module, measured as halls are measured: a bank of one click played
// at Reverb 100 % and at 0 %, the difference the room's impulse response, the room chosen by restoring a
// state chunk that names it. Then the knob's meaning beside the classic room, switching rooms while a
// tone rings, a mono output, and the room travelling with the project and the preset.

#include "HostedSupport.h"
#include "RoomMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::InstrumentState;
using kaldro5::hosting::MidiEvent;

constexpr int blockSize = 256;
constexpr int clickKey = 60;
constexpr int toneKey = 69;
constexpr int clickAt = 64; // samples into its file: past any attack ramp

struct ClickAndToneBank
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        constexpr double fileRate = 48000.0;
        juce::AudioBuffer<float> click (1, 4096);
        click.clear();
        click.setSample (0, clickAt, 1.0f);
        ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("click.wav"), click, fileRate));
        ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("a440.wav"),
                                                testaudio::makeSine (1, (int) (8.0 * fileRate), fileRate, 440.0, 0.5f),
                                                fileRate));
        bankFile.replaceWithText ("<region> sample=click.wav lokey=60 hikey=60 pitch_keycenter=60\n"
                                  "<region> sample=a440.wav lokey=69 hikey=69 pitch_keycenter=69\n");
    }
};

const char* const ownRooms[] = { "chamber", "hall", "cathedral" };
const char* const allRooms[] = { "classic", "chamber", "hall", "cathedral" };

using hostedtests::chunkText;

InstrumentState withRoomElement (const InstrumentState& state, const std::string& element)
{
    return hostedtests::withChunkElement (state, "<ROOM", element);
}

std::string roomElement (const std::string& name)
{
    return "<ROOM name=\"" + name + "\"/>";
}

struct Response
{
    std::vector<double> left, right;
    int noteStart = 0; // where the dry click sounds
};

class Rooms : public hostedtests::HostedBank<ClickAndToneBank>
{
protected:
    void SetUp() override
    {
        HostedBank::SetUp();
        const auto state = instrument->getState();
        ASSERT_TRUE (state.has_value());
        defaults = *state;
    }

    void start (HostedInstrument& target, const std::string& room, double rate, float reverbPercent, int channels = 2)
    {
        ASSERT_TRUE (target.setupProcessing (rate, blockSize, channels)); // rooms cleared
        ASSERT_TRUE (target.setState (withRoomElement (defaults, roomElement (room))));
        ASSERT_TRUE (target.setParameterNormalized (target.findParameter ("Reverb")->id, reverbPercent / 100.0));
    }

    // Renders `seconds` on `channels` channels, one event list.
    static juce::AudioBuffer<float> play (HostedInstrument& target, double seconds, double rate, int channels,
                                          const std::vector<std::pair<double, MidiEvent>>& events)
    {
        const auto total = (int) (seconds * rate);
        juce::AudioBuffer<float> out (channels, total), block (channels, blockSize);
        for (int pos = 0; pos < total; pos += blockSize)
        {
            const auto n = std::min (blockSize, total - pos);
            block.clear();
            EXPECT_TRUE (target.process (block.getArrayOfWritePointers(), channels, n,
                                         hostedtests::eventsInBlock (events, pos, n, rate)));
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, pos, block, ch, 0, n);
        }
        return out;
    }

    static std::vector<std::pair<double, MidiEvent>> click()
    {
        return { { 0.0, MidiEvent::noteOn (0, 0, clickKey, 1.0f) }, { 0.05, MidiEvent::noteOff (0, 0, clickKey) } };
    }

    // The room's response to the click at a Reverb setting: what it plays minus what it plays at 0 %.
    Response impulseResponse (const std::string& room, double rate, double seconds, float percent = 100.0f,
                              int channels = 2)
    {
        start (*instrument, room, rate, 0.0f, channels);
        const auto dry = play (*instrument, seconds, rate, channels, click());
        start (*instrument, room, rate, percent, channels);
        const auto wet = play (*instrument, seconds, rate, channels, click());

        Response r;
        r.left.resize ((size_t) dry.getNumSamples());
        r.right.resize ((size_t) dry.getNumSamples());
        std::vector<double> dryLeft (r.left.size());
        for (size_t i = 0; i < r.left.size(); ++i)
        {
            dryLeft[i] = dry.getSample (0, (int) i);
            r.left[i] = (double) wet.getSample (0, (int) i) - dry.getSample (0, (int) i);
            r.right[i] = (double) wet.getSample (channels - 1, (int) i) - dry.getSample (channels - 1, (int) i);
        }
        r.noteStart = roommeasures::onset (dryLeft);
        return r;
    }

    static double energy (const std::vector<double>& v)
    {
        double e = 0.0;
        for (const auto x : v)
            e += x * x;
        return e;
    }

    InstrumentState defaults;
};

double seconds (const std::string& room)
{
    return room == "cathedral" ? 7.0 : (room == "hall" ? 4.0 : 3.0);
}

float largestStep (const juce::AudioBuffer<float>& out, int from, int to)
{
    float largest = 0.0f;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = juce::jmax (1, from); i < to; ++i)
            largest = juce::jmax (largest, std::abs (out.getSample (ch, i) - out.getSample (ch, i - 1)));
    return largest;
}
} // namespace

TEST_F (Rooms, EachRoomDecaysArrivesAndSoundsAsItsKind)
{
    constexpr double rate = 48000.0;
    constexpr double centres[] = { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

    for (const auto* room : allRooms)
    {
        SCOPED_TRACE (room);
        const auto ir = impulseResponse (room, rate, seconds (room) + 1.5);
        const auto onset = roommeasures::onset (ir.left);

        std::map<double, roommeasures::Decay> bands;
        for (const auto centre : centres)
        {
            const auto d = roommeasures::decay (roommeasures::octaveBand (ir.left, rate, centre), rate, onset);
            ASSERT_TRUE (d.has_value()) << centre;
            bands[centre] = *d;
        }

        const auto mid = (bands[500.0].t30 + bands[1000.0].t30) / 2.0;
        const auto midEdt = (bands[500.0].edt + bands[1000.0].edt) / 2.0;
        const auto bassRatio = (bands[125.0].t30 + bands[250.0].t30) / (bands[500.0].t30 + bands[1000.0].t30);
        const auto density = roommeasures::echoDensity (ir.left, rate, onset);
        const auto settled = roommeasures::densitySettledAt (density, 1.5);
        const auto tailLeft = roommeasures::tailPeakiness (ir.left, rate, onset, 0.5, 1.5);
        const auto tailRight = roommeasures::tailPeakiness (ir.right, rate, onset, 0.5, 1.5);
        const auto correlation = roommeasures::lateCorrelation (ir.left, ir.right, rate, onset);
        const auto arrivalMs = 1000.0 * (onset - ir.noteStart) / rate;

        // The figures the README quotes.
        std::cout << "[room] " << room << ": T30";
        for (const auto centre : centres)
            std::cout << " " << centre << ":" << bands[centre].t30;
        std::cout << " | mid T30 " << mid << " EDT " << midEdt << " bass ratio " << bassRatio << " first arrival "
                  << arrivalMs << " ms | density@20ms " << density[20] << " settled "
                  << (settled ? *settled * 1000.0 : -1.0) << " ms | tail " << tailLeft.percentile99Db << "/"
                  << tailLeft.maximumDb << " dB (right " << tailRight.percentile99Db << "/" << tailRight.maximumDb
                  << ") | late correlation " << correlation << "\n";

        if (std::string (room) == "classic")
            continue; // measured for comparison; it keeps what it always was

        const auto lo = std::string (room) == "chamber" ? 1.3 : (std::string (room) == "hall" ? 1.9 : 4.0);
        const auto hi = std::string (room) == "chamber" ? 1.5 : (std::string (room) == "hall" ? 2.1 : 5.0);
        EXPECT_GE (mid, lo);
        EXPECT_LE (mid, hi);
        EXPECT_GE (bassRatio, 1.05);
        EXPECT_LE (bassRatio, 1.30);
        // The treble dies faster, band by band.
        EXPECT_LT (bands[4000.0].t30, bands[2000.0].t30);
        EXPECT_LT (bands[8000.0].t30, bands[4000.0].t30);
        EXPECT_LE (bands[4000.0].t30, 0.9 * mid);
        EXPECT_LE (bands[8000.0].t30, 0.65 * mid);

        EXPECT_GE (density[20], 0.8);
        EXPECT_TRUE (settled.has_value());
        EXPECT_LE (settled.value_or (1.0), std::string (room) == "cathedral" ? 0.15 : 0.1);
        for (const auto& tail : { tailLeft, tailRight })
        {
            EXPECT_LE (tail.percentile99Db, 9.5);
            EXPECT_LE (tail.maximumDb, 13.5);
        }
        EXPECT_LE (correlation, 0.1);

        if (std::string (room) == "hall")
        {
            EXPECT_NEAR (midEdt / mid, 1.0, 0.1);
            EXPECT_GE (arrivalMs, 10.0);
            EXPECT_LE (arrivalMs, 25.0);
        }
        else if (std::string (room) == "chamber")
        {
            EXPECT_LT (arrivalMs, 12.0);
        }
        else
        {
            EXPECT_GT (arrivalMs, 25.0);
        }
    }
}

TEST_F (Rooms, TheDecayIsTheSameAtEveryRate)
{
    for (const auto* room : ownRooms)
    {
        SCOPED_TRACE (room);
        std::map<double, double> mids;
        for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            const auto ir = impulseResponse (room, rate, seconds (room) * 0.75 + 0.5);
            const auto onset = roommeasures::onset (ir.left);
            double sum = 0.0;
            for (const auto centre : { 500.0, 1000.0 })
                sum += roommeasures::decay (roommeasures::octaveBand (ir.left, rate, centre), rate, onset)->t30;
            mids[rate] = sum / 2.0;
            std::cout << "[room] " << room << " at " << rate << " Hz: mid T30 " << mids[rate] << "\n";
        }
        // One response per rate, each its own set of modes: every rate's decay within 3 % of their mean.
        double mean = 0.0;
        for (const auto& [rate, mid] : mids)
            mean += mid / (double) mids.size();
        for (const auto& [rate, mid] : mids)
            EXPECT_NEAR (mid / mean, 1.0, 0.03) << rate;
    }
}

TEST_F (Rooms, AtEveryReverbSettingARoomHasTheClassicRoomsEnergyWithin3Db)
{
    constexpr double rate = 48000.0;
    for (const auto percent : { 1.0f, 10.0f, 35.0f, 70.0f, 100.0f })
    {
        const auto classic = impulseResponse ("classic", rate, 6.0, percent);
        const auto classicEnergy = energy (classic.left) + energy (classic.right);
        ASSERT_GT (classicEnergy, 0.0);

        for (const auto* room : ownRooms)
        {
            const auto ir = impulseResponse (room, rate, 6.0, percent);
            const auto ratioDb = 10.0 * std::log10 ((energy (ir.left) + energy (ir.right)) / classicEnergy);
            std::cout << "[room] " << room << " at " << percent << " %: " << ratioDb
                      << " dB against the classic room\n";
            EXPECT_NEAR (ratioDb, 0.0, 3.0) << room << " at " << percent << " %";
        }
    }
}

TEST_F (Rooms, AMonoOutputGetsTheRoomWithoutItsSidesCancelling)
{
    constexpr double rate = 48000.0;
    for (const auto* room : allRooms)
    {
        const auto stereo = impulseResponse (room, rate, 3.0);
        const auto mono = impulseResponse (room, rate, 3.0, 100.0f, 1);
        const auto ratioDb =
            10.0 * std::log10 (energy (mono.left) / ((energy (stereo.left) + energy (stereo.right)) / 2.0));
        std::cout << "[room] " << room << " mono against a stereo side: " << ratioDb << " dB\n";
        if (std::string (room) != "classic")
        {
            EXPECT_NEAR (ratioDb, 0.0, 1.5) << room;
        }
    }
}

TEST_F (Rooms, SwitchingRoomsWhileAToneRingsMakesNoStep)
{
    constexpr double rate = 44100.0;
    start (*instrument, "classic", rate, 100.0f);
    const std::vector<std::pair<double, MidiEvent>> tone { { 0.0, MidiEvent::noteOn (0, 0, toneKey, 1.0f) } };

    const auto at = [] (double s) { return (int) (s * rate); };
    juce::AudioBuffer<float> out (2, at (3.0));
    int pos = 0;
    const auto append = [&] (const juce::AudioBuffer<float>& part)
    {
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, pos, part, ch, 0, part.getNumSamples());
        pos += part.getNumSamples();
    };

    append (play (*instrument, 0.6, rate, 2, tone));
    const auto base = instrument->getState();
    ASSERT_TRUE (base.has_value());

    for (const auto* next : { "hall", "cathedral", "chamber", "classic" })
    {
        ASSERT_TRUE (instrument->setState (withRoomElement (*base, roomElement (next))));
        append (play (*instrument, 0.6, rate, 2, {}));
    }

    // A new room's sound swells in over a tenth of a second or so while the old one's dies away, so the
    // tone's level moves; a click is a step out of proportion to it. In every 20 ms after a switch the
    // largest step stands to the stretch's level no higher than in the steady sound before it (a pure
    // tone's is 2 pi 440 / 44100 times its peak) in the old room or, once it has swelled in, the new one;
    // and the level never dips.
    const auto stepToLevel = [&] (int from, int length)
    { return largestStep (out, from, from + length) / testaudio::rms (out, from, length); };

    // A click is broadband; the tone and the rooms' answer to it are not. The second difference of the
    // output (x[n] - 2 x[n-1] + x[n-2], 4 sin^2 (pi f / fs): -44 dB at 440 Hz, +6 dB near the Nyquist
    // frequency) shows what a switch adds above the tone.
    const auto curvature = [&] (int from, int length)
    {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < from + length; ++i)
            {
                const auto c =
                    (double) out.getSample (ch, i) - 2.0 * out.getSample (ch, i - 1) + out.getSample (ch, i - 2);
                sum += c * c;
            }
        return std::sqrt (sum / (2.0 * length));
    };

    for (int k = 1; k <= 4; ++k)
    {
        SCOPED_TRACE ("switch " + std::to_string (k));
        const auto switchAt = at (0.6 * k);
        auto steady = 0.0f;
        // Ten stretches of 20 ms on each side (counted in whole steps: a sum of 0.02s would overshoot the end).
        for (int j = 1; j <= 10; ++j)
        {
            const auto t = 0.02 * j;
            steady = std::max ({ steady, stepToLevel (switchAt - at (t), at (0.02)),
                                 stepToLevel (switchAt + at (0.6 - t), at (0.02)) });
        }
        ASSERT_GT (steady, 0.08f);

        const auto before = testaudio::rms (out, switchAt - at (0.1), at (0.1));
        const auto settled = testaudio::rms (out, switchAt + at (0.5), at (0.1));
        auto steadyCurvature = 0.0;
        for (int j = 1; j <= 20; ++j)
        {
            const auto t = 0.01 * j;
            steadyCurvature = std::max ({ steadyCurvature, curvature (switchAt - at (t), at (0.01)) / before,
                                          curvature (switchAt + at (0.6 - t), at (0.01)) / settled });
        }
        for (double t = 0.0; t < 0.4; t += 0.01)
        {
            const auto local = testaudio::rms (out, switchAt + at (t), at (0.01));
            EXPECT_LE (curvature (switchAt + at (t), at (0.01)) / local, steadyCurvature * 2.0) << t << " s after";
        }
        for (double t = 0.0; t < 0.4; t += 0.02)
        {
            // Into the classic room, its first sparse echoes (brighter than our rooms' diffuse sound) raise the
            // step to the level by up to 13 % while it swells in, 0.10 to 0.14 s after the switch: the
            // room's own sound, not a click, which the broadband measure above would find at the switch.
            EXPECT_LE (stepToLevel (switchAt + at (t), at (0.02)), steady * 1.25f) << t << " s after";
            const auto level = testaudio::rms (out, switchAt + at (t), at (0.02));
            EXPECT_GT (juce::Decibels::gainToDecibels (level / std::min (before, settled)), -3.0f) << t << " s after";
        }
    }
}

TEST_F (Rooms, TurnedDownTheTailRingsOutThenTheRoomIsSilentAndTheDrySoundExact)
{
    constexpr double rate = 44100.0;
    const auto at = [] (double s) { return (int) (s * rate); };
    const std::vector<std::pair<double, MidiEvent>> tone { { 0.0, MidiEvent::noteOn (0, 0, toneKey, 1.0f) } };
    const auto reverb = instrument->findParameter ("Reverb")->id;

    start (*instrument, "hall", rate, 0.0f);
    const auto dry = play (*instrument, 10.0, rate, 2, tone);

    start (*instrument, "hall", rate, 100.0f);
    auto out = play (*instrument, 1.0, rate, 2, tone);
    ASSERT_TRUE (instrument->setParameterNormalized (reverb, 0.0));
    const auto rest = play (*instrument, 9.0, rate, 2, {});
    out.setSize (2, at (10.0), true);
    for (int ch = 0; ch < 2; ++ch)
        out.copyFrom (ch, at (1.0), rest, ch, 0, rest.getNumSamples());

    auto wet = out;
    for (int ch = 0; ch < 2; ++ch)
        wet.addFrom (ch, 0, dry, ch, 0, dry.getNumSamples(), -1.0f);

    // Turned down, the tone's sound in the room dies away: no step out of proportion to the level.
    const auto stepToLevel = [&] (int from, int length)
    { return largestStep (out, from, from + length) / testaudio::rms (out, from, length); };
    auto steady = 0.0f;
    for (double t = 0.8; t < 1.0; t += 0.02)
        steady = std::max (steady, stepToLevel (at (t), at (0.02)));
    for (double t = 1.0; t < 1.3; t += 0.02)
        EXPECT_LE (stepToLevel (at (t), at (0.02)), steady * 1.1f) << t;

    // The tail goes on as a room's does: 60 dB in about the room's decay, not at once.
    const auto level = [&] (double from)
    { return juce::Decibels::gainToDecibels (testaudio::rms (wet, at (from), at (0.1))); };
    const auto held = level (0.85);
    EXPECT_NEAR (level (1.5) - held, -60.0 * 0.5 / 2.0, 8.0);
    EXPECT_NEAR (level (2.0) - held, -60.0 * 1.0 / 2.0, 8.0);

    // Then nothing more: the dry sound exactly, the room no longer run.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = at (9.0); i < at (10.0); ++i)
            ASSERT_EQ (out.getSample (ch, i), dry.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

TEST_F (Rooms, TheRoomTravelsWithTheProjectAndThePresetAndAnUnknownOneIsTheClassicRoom)
{
    constexpr double rate = 44100.0;
    start (*instrument, "hall", rate, 100.0f);
    play (*instrument, 0.05, rate, 2, {});
    const auto saved = instrument->getState();
    ASSERT_TRUE (saved.has_value());
    EXPECT_NE (chunkText (*saved).find ("<ROOM name=\"hall\"/>"), std::string::npos) << chunkText (*saved);

    const auto scratch = juce::File::createTempFile (".vstpreset");
    ASSERT_TRUE (instrument->savePreset (scratch.getFullPathName().toStdString()));
    ASSERT_TRUE (instrument->setupProcessing (rate, blockSize, 2));
    const auto reference = play (*instrument, 1.0, rate, 2, click());

    const auto playFresh = [&] (const InstrumentState* state, const std::string* preset)
    {
        std::string error;
        auto other = HostedInstrument::create (module, error);
        EXPECT_NE (other, nullptr) << error;
        EXPECT_TRUE (other->setupProcessing (rate, blockSize, 2));
        if (state != nullptr)
        {
            EXPECT_TRUE (other->setState (*state));
        }
        if (preset != nullptr)
        {
            EXPECT_TRUE (other->loadPreset (*preset));
        }
        return std::make_pair (play (*other, 1.0, rate, 2, click()), other->getState());
    };

    const auto [reopened, reopenedState] = playFresh (&*saved, nullptr);
    EXPECT_TRUE (hostedtests::sameSamples (reopened, reference));
    EXPECT_EQ (reopenedState->component, saved->component);

    const auto presetPath = scratch.getFullPathName().toStdString();
    const auto [fromPreset, presetState] = playFresh (nullptr, &presetPath);
    scratch.deleteFile();
    EXPECT_TRUE (hostedtests::sameSamples (fromPreset, reference));
    EXPECT_EQ (presetState->component, saved->component);

    // A chunk with no room (every project saved before), or one no version wrote, plays the classic room
    // bit for bit as a new instance at the same Reverb does.
    auto classicState = withRoomElement (*saved, roomElement ("classic"));
    const auto [classic, unused] = playFresh (&classicState, nullptr);
    EXPECT_FALSE (hostedtests::sameSamples (classic, reference));
    for (const auto& element :
         { std::string(), roomElement ("stadium"), std::string ("<ROOM name=\"\"/>"), std::string ("<ROOM/>") })
    {
        auto state = withRoomElement (*saved, element);
        const auto [played, playedState] = playFresh (&state, nullptr);
        EXPECT_TRUE (hostedtests::sameSamples (played, classic)) << element;
        EXPECT_NE (chunkText (*playedState).find ("<ROOM name=\"classic\"/>"), std::string::npos);
    }

    // The room is no host parameter: the list stays as it was.
    EXPECT_EQ (instrument->getParameterCount(), 2083);
}
