/*
 * Measures what the piano's pedals, open strings and tuning cost and how they sound, and puts the
 * results in four sections of a figure table. The two cost benchmarks start fresh processes that
 * play the dense piece, read named values from their answers and compare the variants round by
 * round. The sound benchmark instead renders short notes offline in this process through a new
 * engine each time, then compares the buffers' levels and spectra. Registration defines the
 * sections and their columns first, and the benchmarks fill the rows when they run, so a row's
 * cells must follow the column order given there.
 */
#include "Benchmarks.h"
#include "Fatal.h"
#include "FigureTable.h"
#include "FreshProcess.h"
#include "Level.h"
#include "Spectrum.h"
#include "Statistics.h"
#include "StreamingBank.h"

#include "voices/SampleEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace
{
const std::string costSection = "Pedals";
const std::string soundSection = "Strings";
const std::string softSection = "Soft pedal";
const std::string tuningSection = "Tuning";
constexpr double mebibyte = 1024.0 * 1024.0;
// Rate and block size of the offline renderings in play and of the windows measured on them. The
// child processes are not passed either value.
constexpr double rate = 48000.0;
constexpr int block = 256;

//==============================================================================
// What the strings cost the audio thread: the Polyphony section's dense pedalled piece at real-time pace,
// with the strings and without; the same piece without its pedal (only the held keys' dampers up); and
// without its pedal with every key let go as it is struck (every damper down). Each in fresh processes
// taking turns at going first.
struct Variant
{
    // Words added to the child's arguments, which select what this variant plays.
    juce::StringArray options;
    // One entry per round, pushed together, so back() on any of them belongs to the round just
    // played.
    std::vector<double> cpu {}, p99 {}, worst {}, played {};
    // The largest count of any round, not a sum, so one bad round stays visible in the table.
    double starvations = 0;
};

void cost (benchmark::State& state, double seconds)
{
    const auto& bank = StreamingBank::get (true);
    const auto length = juce::String (seconds);

    // The order matters: each even index has the strings and the odd one after it is the same
    // playing without them. The ratios and the table rows address pair i as 2 * i and 2 * i + 1,
    // so a new variant has to come as such a pair.
    std::vector<Variant> variants { { { "strings", "pedal" } },
                                    { { "no-strings", "pedal" } },
                                    { { "strings", "no-pedal" } },
                                    { { "no-strings", "no-pedal" } },
                                    { { "strings", "no-pedal", "staccato" } },
                                    { { "no-strings", "no-pedal", "staccato" } } };
    const auto numVariants = variants.size();
    // One list per pair: six variants give three lists, for pedalled, held and damped.
    std::vector<std::vector<double>> ratios (numVariants / 2);
    std::vector<double> blockRatios, memoryAdded;
    double blockSeconds = 0;
    size_t round = 0;

    for (auto _ : state)
    {
        for (size_t turn = 0; turn < numVariants; ++turn)
        {
            // Rotates the starting variant by one each round: round 0 runs 0, 1, 2, 3, 4, 5 and
            // round 1 runs 1, 2, 3, 4, 5, 0. Whatever favours an early or late place in a round is
            // thus not always given to the same variant.
            auto& v = variants[(round + turn) % numVariants];
            juce::StringArray arguments { "stream-play", bank.name, length, "streamed",
                                          juce::String (SampleEngine::numVoices) };
            arguments.addArray (v.options);
            const auto answer = FreshProcess::run (arguments);
            v.cpu.push_back (FreshProcess::getValue (answer, "cpu"));
            v.p99.push_back (FreshProcess::getValue (answer, "p99Block"));
            v.worst.push_back (FreshProcess::getValue (answer, "worstBlock"));
            v.played.push_back (FreshProcess::getValue (answer, "played"));
            v.starvations = std::max (v.starvations, FreshProcess::getValue (answer, "starvations"));
            // Overwritten by every run; the last value ends up in the text of the block row.
            blockSeconds = FreshProcess::getValue (answer, "blockSeconds");
        }

        ++round;
        // Each ratio is taken within one round, between runs close in time, so a slow spell of the
        // machine tends to weigh on both sides. The table shows the median of these ratios, which
        // can differ from the ratio of the two medians beside it.
        for (size_t i = 0; i < ratios.size(); ++i)
            ratios[i].push_back (variants[2 * i].cpu.back() / variants[2 * i + 1].cpu.back());
        blockRatios.push_back (variants[0].p99.back() / variants[1].p99.back());
        memoryAdded.push_back (variants[0].played.back() - variants[1].played.back());
        // The time reported for an iteration is the audio CPU of the pedalled piece with strings,
        // not the time this loop spent waiting for six processes.
        state.SetIterationTime (variants[0].cpu.back());
    }

    const auto cpu = [] (const Variant& v)
    { return FigureTable::number (median (v.cpu), 3) + " (" + FigureTable::number (v.starvations, 0) + ")"; };
    // Seconds become microseconds here. The first number is the median of the rounds' 99 % values,
    // the bracketed one the single costliest block of all rounds.
    const auto blocks = [] (const Variant& v)
    {
        return FigureTable::number (median (v.p99) * 1.0e6, 0) + " ("
            + FigureTable::number (*std::max_element (v.worst.begin(), v.worst.end()) * 1.0e6, 0) + ")";
    };
    // Here i is the index of a pair, not of a variant: i = 1 reads variants 2 and 3 and ratios[1].
    const auto cpuRow = [&] (const std::string& row, const std::string& measure, size_t i, const std::string& target)
    {
        FigureTable::setRow (costSection, row,
                             { measure, cpu (variants[2 * i]), cpu (variants[2 * i + 1]),
                               FigureTable::number (median (ratios[i]), 3), target });
    };

    cpuRow ("pedalled", "Engine CPU playing the pedalled piece at real-time pace, s (starvations in brackets)", 0,
            "≤ 1.3");
    cpuRow ("held", "The same without its pedal: only the held keys' strings open", 1, "");
    cpuRow ("damped", "The same with every key let go as it is struck: every damper down", 2, "≤ 1.02");
    FigureTable::setRow (costSection, "block",
                         { "CPU for a block of the pedalled piece, µs, that 99 % of the blocks do not exceed (the "
                           "costliest in brackets; a block lasts "
                               + FigureTable::number (blockSeconds * 1.0e6, 0) + " µs)",
                           blocks (variants[0]), blocks (variants[1]), FigureTable::number (median (blockRatios), 3),
                           "far under the block" });
    // The values arrive in bytes. The last cell is the median of the per-round differences, so it
    // need not equal the difference of the two cells before it.
    FigureTable::setRow (costSection, "memory",
                         { "Resident memory an engine adds once it has played the pedalled piece, MiB",
                           FigureTable::number (median (variants[0].played) / mebibyte, 1),
                           FigureTable::number (median (variants[1].played) / mebibyte, 1),
                           FigureTable::number (median (memoryAdded) / mebibyte, 1) + " MiB more", "≤ +5 MiB" });
}

//==============================================================================
// What the strings and the soft pedal sound like on the shipped piano, offline: each note with the strings
// and without them; their difference is the strings alone.
juce::AudioBuffer<float> play (bool openStrings, const std::vector<std::pair<double, juce::MidiMessage>>& events,
                               double seconds)
{
    // A new engine for each call, so nothing still ringing from an earlier note reaches this
    // rendering.
    SampleEngine engine;
    engine.openStrings = openStrings;
    // Offline, voices wait for their streamed frames, so the machine's load does not change what
    // is rendered.
    engine.setRendersOffline (true);
    requireThat (engine.loadBank (StreamingBank::get (true).bankFile), "the shipped bank did not load");
    engine.sampleRate = rate;
    engine.synth.setCurrentPlaybackSampleRate (rate);

    const auto total = (int) (seconds * rate);
    juce::AudioBuffer<float> out (2, total);
    out.clear();
    // Carries on from block to block, so each event is sent once. The events must be in time
    // order: a later one placed first would hold back those behind it.
    size_t next = 0;

    for (int pos = 0; pos < total; pos += block)
    {
        // The last block may be short: 3.5 s is 168000 frames, that is 656 blocks of 256 and one
        // of 64.
        const auto n = std::min (block, total - pos);
        juce::MidiBuffer midi;

        // Takes the events that fall before this block's end and makes their frame relative to its
        // start. A note at 0.1 s is frame 4800, so it goes into the block starting at 4608, at
        // offset 192.
        for (; next < events.size() && (int) (events[next].first * rate) < pos + n; ++next)
            midi.addEvent (events[next].second, (int) (events[next].first * rate) - pos);

        // The view refers to out's own memory from pos on, so the synthesiser writes straight into
        // the result. It adds to what is there, which is why out was cleared first.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, n);
        engine.synth.renderNextBlock (view, midi, 0, n);
    }

    return out;
}

// RMS level between two times in seconds, which must lie inside the buffer. Silence gives -200 dB
// instead of minus infinity, so differences of levels stay finite.
double levelDb (const juce::AudioBuffer<float>& out, double from, double to)
{
    return juce::Decibels::gainToDecibels (level::rms (out, (int) (from * rate), (int) ((to - from) * rate)), -200.0f);
}

// The sustain pedal (controller 64) goes down 50 ms before the note and is not lifted again, so
// letting the key go at 0.3 s leaves the dampers up for the whole measured time.
std::vector<std::pair<double, juce::MidiMessage>> pedalledNote (int key, int velocity)
{
    return { { 0.05, juce::MidiMessage::controllerEvent (1, 64, 127) },
             { 0.1, juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity) },
             { 0.3, juce::MidiMessage::noteOff (1, key) } };
}

void sound (benchmark::State& state, bool quick)
{
    const auto keys = quick ? std::vector<int> { 60 } : std::vector<int> { 24, 36, 48, 60, 72, 84, 96, 105 };

    for (auto _ : state)
    {
        for (const auto velocity : { 40, 100 })
        {
            for (const auto key : keys)
            {
                const auto note = play (false, pedalledNote (key, velocity), 3.5);
                auto strings = play (true, pedalledNote (key, velocity), 3.5);
                // Subtracts the rendering without strings sample by sample. This leaves the
                // strings alone because both renderings get the same events at the same frames.
                for (int channel = 0; channel < 2; ++channel)
                    strings.addFrom (channel, 0, note, channel, 0, note.getNumSamples(), -1.0f);

                // Both windows count from the strike at 0.1 s. The strings are given as a distance
                // below the note: a note at -20 dB with strings at -55 dB shows 35, so a larger
                // number means quieter strings.
                FigureTable::setRow (
                    soundSection, std::to_string (key) + "-" + std::to_string (velocity),
                    { "Key " + std::to_string (key) + ", velocity " + std::to_string (velocity),
                      FigureTable::number (levelDb (note, 0.1, 1.1), 1),
                      FigureTable::number (levelDb (note, 0.1, 1.1) - levelDb (strings, 0.1, 1.1), 1),
                      FigureTable::number (levelDb (note, 1.1, 3.1) - levelDb (strings, 1.1, 3.1), 1) });
            }
        }

        // The soft pedal: middle C at velocity 90, struck with it and without.
        const std::vector<std::pair<double, juce::MidiMessage>> plain {
            { 0.1, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) }
        };
        auto softened = plain;
        // Inserted at the front because play needs its events in time order; controller 67 is the
        // soft pedal.
        softened.insert (softened.begin(), { 0.05, juce::MidiMessage::controllerEvent (1, 67, 127) });
        // 1.2 s is enough to hold the measured window, which ends at 1.1 s.
        const auto loud = play (true, plain, 1.2), soft = play (true, softened, 1.2);
        // Takes one second of the left channel from the strike on: 48000 frames starting at frame
        // 4800.
        const auto centroid = [] (const juce::AudioBuffer<float>& out)
        { return spectrum::centroid (out.getReadPointer (0, (int) (0.1 * rate)), (int) rate, rate); };

        // A negative change means softer or darker with the pedal: a centroid going from 1000 Hz
        // to 900 Hz shows -10.
        FigureTable::setRow (
            softSection, "60-90",
            { "Key 60, velocity 90", FigureTable::number (levelDb (soft, 0.1, 1.1) - levelDb (loud, 0.1, 1.1), 1),
              FigureTable::number (centroid (loud), 0) + " → " + FigureTable::number (centroid (soft), 0),
              FigureTable::number ((centroid (soft) / centroid (loud) - 1.0) * 100.0, 1) });

        // A fixed value, since manual timing needs one for each iteration; the results of this
        // benchmark are the table rows.
        state.SetIterationTime (1.0);
    }
}
// What playing off the default tuning costs: the same dense pedalled piece with A4 at 442 Hz in
// Werckmeister III (every key read through the band-limited kernel) against the defaults (most keys at
// their recordings' own pitch), the whole process's CPU and the audio thread's, fresh processes taking turns.
void tuningCost (benchmark::State& state, double seconds)
{
    const auto& bank = StreamingBank::get (true);
    // Index 0 holds the runs with the defaults and index 1 the tuned ones, matching the value of
    // tuned below.
    std::vector<double> process[2], render[2], processRatios, renderRatios;
    size_t round = 0;

    for (auto _ : state)
    {
        for (size_t turn = 0; turn < 2; ++turn)
        {
            // Even rounds run the defaults first, odd rounds the tuned playing.
            const auto tuned = (round + turn) % 2;
            juce::StringArray arguments {
                "stream-play", bank.name, juce::String (seconds), "streamed", juce::String (SampleEngine::numVoices),
                "pedal"
            };
            if (tuned == 1)
                arguments.add ("tuned");
            const auto answer = FreshProcess::run (arguments);
            process[tuned].push_back (FreshProcess::getValue (answer, "process"));
            render[tuned].push_back (FreshProcess::getValue (answer, "cpu"));
        }

        ++round;
        processRatios.push_back (process[1].back() / process[0].back());
        renderRatios.push_back (render[1].back() / render[0].back());
        state.SetIterationTime (process[1].back());
    }

    FigureTable::setRow (tuningSection, "process",
                         { "The whole process's CPU playing the pedalled piece at real-time pace, s",
                           FigureTable::number (median (process[1]), 3), FigureTable::number (median (process[0]), 3),
                           FigureTable::number (median (processRatios), 3), "≤ 1.35" });
    FigureTable::setRow (tuningSection, "render",
                         { "The audio thread's share of it, s", FigureTable::number (median (render[1]), 3),
                           FigureTable::number (median (render[0]), 3), FigureTable::number (median (renderRatios), 3),
                           "" });
}
} // namespace

void registerPedalBenchmarks (const BenchmarkSettings& settings)
{
    // Passed to both cost benchmarks and printed in the section's text, so the stated length
    // follows the one played.
    const auto seconds = settings.quick ? 1.0 : 60.0;

    FigureTable::defineSection (
        costSection,
        "What the open strings cost the audio thread: the Polyphony section's dense pedalled piece ("
            + FigureTable::number (seconds, 0)
            + " s, the shipped bank, 64 voices, blocks of 256 frames at 48 kHz) at real-time pace, with the strings "
              "and without them; the same piece with its pedal left out, and with its keys let go as struck. Fresh "
              "processes taking turns; "
              "medians of the rounds.",
        { "Measure", "With the strings", "Without", "With × without", "Target" });
    FigureTable::defineSection (
        soundSection,
        "How loud the strings ring on the shipped piano: a note struck under the pedal and let go, with the strings "
        "and without; their difference is the strings alone. The note's level over its first second (dB of full "
        "scale), and how far under it the strings lie over that second and over the two that follow. Offline at "
        "48 kHz.",
        { "Note", "Note, first second, dBFS", "Strings under it, first second, dB",
          "Strings under it, seconds 1 to 3, dB" });
    FigureTable::defineSection (
        softSection,
        "A note struck with the soft pedal down against one struck without it, on the shipped piano, over its first "
        "second (offline, 48 kHz).",
        { "Note", "Level change, dB (target: the same at every velocity)", "Spectral centroid, Hz",
          "Centroid change, % (target ≤ -8)" });

    benchmark::RegisterBenchmark ("pedals/cost", cost, seconds)
        ->Iterations (settings.rounds (1, 2))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
    FigureTable::defineSection (
        tuningSection,
        "What a tuning off the defaults costs: the dense pedalled piece of the Pedals section with A4 at 442 Hz in "
        "Werckmeister III, where no key plays at its recording's own pitch, against the defaults (440 Hz, equal). "
        "Fresh processes taking turns; medians of the rounds.",
        { "Measure", "Tuned", "Defaults", "Tuned × defaults", "Target" });
    benchmark::RegisterBenchmark ("tuning/cost", tuningCost, seconds)
        ->Iterations (settings.rounds (1, 2))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
    // One iteration is enough, as it measures levels of offline renderings and not times; a
    // further one would set the same rows again.
    benchmark::RegisterBenchmark ("pedals/strings", sound, settings.quick)
        ->Iterations (1)
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}
