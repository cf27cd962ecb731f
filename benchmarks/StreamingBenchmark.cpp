/*
 * Measures streaming from disk by running tasks in fresh processes and turning their answers into
 * table rows. Each benchmark body passes a task name and its arguments to FreshProcess, reads
 * figures from the answer by key, and formats them as cells for FigureTable.
 * registerStreamingBenchmarks defines the sections and registers the bodies that fill them, so the
 * cells of a row must follow the order of that section's column heads. The quick setting picks the
 * bank and the length of the pieces.
 */
#include "Benchmarks.h"
#include "FigureTable.h"
#include "FreshProcess.h"
#include "Statistics.h"
#include "StreamingBank.h"

#include "voices/SampleEngine.h"

#include <benchmark/benchmark.h>

namespace
{
const std::string section = "Streaming";
constexpr double mebibyte = 1024.0 * 1024.0;

// Puts the cells in the order of the section's heads: bank, measure, ours, floor, ratio, target. A
// measure without a floor passes empty strings, which keep the later cells in their columns.
void row (const std::string& key, const StreamingBank& bank, const std::string& measure, const std::string& ours,
          const std::string& floor, const std::string& ratio, const std::string& target)
{
    FigureTable::setRow (section, key, { bank.name.toStdString(), measure, ours, floor, ratio, target });
}

// Each round plays the same piece twice, streamed and from samples decoded whole. The peak is a
// high-water mark over a process's whole life, so the two runs cannot share a process without one
// hiding the other's memory.
void playing (benchmark::State& state, bool shipped, double seconds)
{
    const auto& bank = StreamingBank::get (shipped);
    const auto length = juce::String (seconds);
    const auto voices = juce::String (SampleEngine::numVoices);
    std::vector<double> streamedCpu, wholeCpu, ratios, starvations, peaks, streamerPerVoice, mostVoices;

    for (auto _ : state)
    {
        const auto streamed = FreshProcess::run ({ "stream-play", bank.name, length, "streamed", voices });
        const auto whole = FreshProcess::run ({ "stream-play", bank.name, length, "whole", voices });

        streamedCpu.push_back (FreshProcess::getValue (streamed, "cpu"));
        wholeCpu.push_back (FreshProcess::getValue (whole, "cpu"));
        // Paired within the round, so a slow spell that hits both runs largely cancels. The table
        // shows the median of these ratios, not the ratio of the medians: 1.1/1.0 and 2.4/2.0 give
        // 1.15, where the medians would give 1.75/1.5 = 1.17.
        ratios.push_back (streamedCpu.back() / wholeCpu.back());
        starvations.push_back (FreshProcess::getValue (streamed, "starvations"));
        peaks.push_back (FreshProcess::getValue (streamed, "peak"));
        // CPU seconds per second of one sounding voice: 0.6 s over 300 voice-seconds is 0.002,
        // shown as 0.2 %.
        streamerPerVoice.push_back (FreshProcess::getValue (streamed, "streamer")
                                    / FreshProcess::getValue (streamed, "voiceSeconds"));
        mostVoices.push_back (FreshProcess::getValue (streamed, "mostVoices"));
        // Reports the engine's CPU time as the iteration's time. The elapsed time would mostly
        // show the real-time pacing. This goes with UseManualTime at the registration.
        state.SetIterationTime (streamedCpu.back());
    }

    // This floor is computed from the sample files' lengths, not measured in a process.
    const auto pcm = (double) bank.pcm16Bytes;
    // The worst round rather than the median, since one starvation in any round misses the target
    // of 0. Dereferencing the maximum needs at least one round to have run.
    const auto mostStarvations = *std::max_element (starvations.begin(), starvations.end());

    row ("play-cpu", bank,
         "Engine CPU playing a dense " + length.toStdString() + " s piece at real-time pace, s (floor: the same "
             + "from samples decoded whole); starvations in brackets",
         FigureTable::number (median (streamedCpu), 3) + " (" + FigureTable::number (mostStarvations, 0) + ")",
         FigureTable::number (median (wholeCpu), 3), FigureTable::number (median (ratios), 3), "≤ 1.15, 0 starvations");
    // A ratio of sizes, not of two runs: a peak of 50 MiB against 400 MiB of PCM gives 0.125.
    row ("play-peak", bank, "Peak resident memory playing it, MiB (floor: the samples as 16-bit PCM)",
         FigureTable::number (median (peaks) / mebibyte, 1), FigureTable::number (pcm / mebibyte, 1),
         FigureTable::number (median (peaks) / pcm, 3), "≤ 0.25");
    row ("play-streamer", bank,
         "The streamer's CPU per sounding voice, % of a core (most voices at once: "
             + FigureTable::number (median (mostVoices), 0) + ")",
         FigureTable::number (median (streamerPerVoice) * 100.0, 3), "", "", "reported");
}
const std::string burstSection = "A burst of note-ons";
const std::string instancesSection = "Instances streaming at once";

// Each pairing of a note count with a pace gets a process of its own, so its starvation count
// starts from zero. One pass fills the whole table.
void burst (benchmark::State& state, bool shipped)
{
    const auto& bank = StreamingBank::get (shipped);

    for (auto _ : state)
    {
        for (const auto notes : { 200, 300, 600 })
        {
            std::vector<std::string> cells { std::to_string (notes) };

            // Live comes before offline to match the column heads. The task treats any word other
            // than "offline" as live.
            for (const auto* how : { "live", "offline" })
                cells.push_back (FigureTable::number (
                    FreshProcess::getValue (
                        FreshProcess::run ({ "stream-burst", bank.name, juce::String (notes), how }), "starvations"),
                    0));

            // The target cell, the same for each note count.
            cells.push_back ("0");
            FigureTable::setRow (burstSection, std::to_string (notes), cells);
        }
    }
}

void instances (benchmark::State& state, bool shipped, double seconds)
{
    const auto& bank = StreamingBank::get (shipped);

    for (auto _ : state)
    {
        for (const auto count : { 4, 8 })
        {
            // The task reads these by position (bank, seconds, number of instances) and refuses
            // any other number of arguments.
            const auto answer =
                FreshProcess::run ({ "stream-instances", bank.name, juce::String (seconds), juce::String (count) });
            const auto value = [&] (const char* key) { return FreshProcess::getValue (answer, key); };
            // Joins a median and a longest wait, given in seconds, into one cell in milliseconds:
            // 0.00012 and 0.0034 become "0.12 (3.4)".
            const auto ms = [&] (const char* middle, const char* longest)
            {
                return FigureTable::number (value (middle) * 1000.0, 2) + " ("
                    + FigureTable::number (value (longest) * 1000.0, 1) + ")";
            };

            // CPU is divided by the length of the piece and covers the instances together, not
            // each: 1.5 s of streamer CPU over a 20 s piece is 7.5 %.
            FigureTable::setRow (
                instancesSection, std::to_string (count),
                { std::to_string (count) + " (" + bank.name.toStdString() + ")",
                  FigureTable::number (value ("starvations"), 0), FigureTable::number (value ("mostVoices"), 0),
                  FigureTable::number (100.0 * value ("streamer") / value ("seconds"), 1),
                  FigureTable::number (100.0 * value ("cpu") / value ("seconds"), 1),
                  ms ("addWaitMedian", "addWaitLongest"), ms ("removeWaitMedian", "removeWaitLongest") });
        }
    }
}
} // namespace

void registerStreamingBenchmarks (const BenchmarkSettings& settings)
{
    // The full run plays the shipped bank; the quick run a generated one, which decodes whole in a moment.
    const auto shipped = ! settings.quick;

    FigureTable::defineSection (section,
                                "Samples streamed from disk while notes play, against the same engine playing "
                                "from samples decoded whole before the piece starts. Every figure from fresh "
                                "processes; medians of the rounds.",
                                { "Bank", "Measure", "Ours", "Floor", "Ratio", "Target" });

    // Registering runs nothing yet. The bank choice and the length are stored and handed to
    // playing when the library runs it.
    benchmark::RegisterBenchmark ("streaming/playing", playing, shipped, settings.quick ? 1.0 : 60.0)
        ->Iterations (settings.rounds (1, 2))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);

    FigureTable::defineSection (burstSection,
                                "Note-ons at one sample in one engine of 64 voices (128 streams), then two "
                                "seconds of playing at real-time pace (live) or offline, in a fresh process: "
                                "notes that ran out of streamed audio. Notes that lose their voice to a later "
                                "one fade by design and are not counted.",
                                { "Note-ons", "Starvations, live", "Starvations, offline", "Target" });
    // One iteration, because a single pass already covers each note count at both paces. Left to
    // itself the library would choose the number of repeats.
    benchmark::RegisterBenchmark ("streaming/burst", burst, shipped)->Iterations (1)->Unit (benchmark::kMillisecond);

    FigureTable::defineSection (
        instancesSection,
        "Engines sharing the process's streamer as instances in one host do, every voice of each streaming (a "
        "chord of 64 keys struck every two seconds), rendered one after another on one thread at real-time "
        "pace (256 frames at 48 kHz), in a fresh process; meanwhile another thread adds a further engine's "
        "streams to the streamer and removes them every 100 ms, as creating and closing an instance does. CPU "
        "in % of one core over the piece.",
        { "Instances (bank)", "Starvations", "Most voices at once", "Streamer CPU, %", "Audio thread CPU, %",
          "Adding an engine waits, ms (longest)", "Removing one waits, ms (longest)" });
    // The length must exceed the two-second chord period, or no chord is struck and the task stops
    // because nothing sounded. 3 s gives each instance one chord, 20 s gives nine.
    benchmark::RegisterBenchmark ("streaming/instances", instances, shipped, settings.quick ? 3.0 : 20.0)
        ->Iterations (1)
        ->Unit (benchmark::kMillisecond);
}
