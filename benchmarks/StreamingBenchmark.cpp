#include "Benchmarks.h"
#include "FigureTable.h"
#include "FreshProcess.h"
#include "Statistics.h"
#include "StreamingBank.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace
{
const std::string section = "Streaming";
constexpr double mebibyte = 1024.0 * 1024.0;

juce::String bankArgument (bool useLibrary)
{
    return useLibrary ? "library" : "generated";
}

void row (const std::string& key, const StreamingBank& bank, const std::string& measure, const std::string& ours,
          const std::string& floor, const std::string& ratio, const std::string& target)
{
    FigureTable::setRow (section, key, { bank.name.toStdString(), measure, ours, floor, ratio, target });
}

void firstInstance (benchmark::State& state, bool useLibrary)
{
    const auto& bank = StreamingBank::get (useLibrary);
    const auto name = bankArgument (useLibrary);

    // Brings the files into the page cache, so that no round waits on the disk.
    FreshProcess::run ({ "stream-decode", name });

    std::vector<double> ours, alone, ratios;

    for (auto _ : state)
    {
        ours.push_back (FreshProcess::getValue (FreshProcess::run ({ "stream-load", name }), "wall"));
        alone.push_back (FreshProcess::getValue (FreshProcess::run ({ "stream-decode", name }), "wall"));
        ratios.push_back (ours.back() / alone.back());
        state.SetIterationTime (ours.back());
    }

    row ("load", bank, "Creating the first instance, wall ms (floor: decoding every sample whole on one thread)",
         FigureTable::number (median (ours) * 1000.0, 0), FigureTable::number (median (alone) * 1000.0, 0),
         FigureTable::number (median (ratios), 4), "≤ 0.05");
}

void memory (benchmark::State& state, bool useLibrary)
{
    const auto& bank = StreamingBank::get (useLibrary);
    std::vector<double> one, eight;

    for (auto _ : state)
    {
        const auto answer = FreshProcess::run ({ "stream-memory", bankArgument (useLibrary) });
        one.push_back (FreshProcess::getValue (answer, "one"));
        eight.push_back (FreshProcess::getValue (answer, "eight"));
        state.SetIterationTime (0.001);
    }

    const auto pcm = (double) bank.pcm16Bytes;
    row ("memory-one", bank, "Resident memory one instance adds, MiB (floor: the samples as 16-bit PCM)",
         FigureTable::number (median (one) / mebibyte, 1), FigureTable::number (pcm / mebibyte, 1),
         FigureTable::number (median (one) / pcm, 4), "≤ 0.08");
    row ("memory-eight", bank, "Resident memory eight instances add, MiB (floor: what one adds)",
         FigureTable::number (median (eight) / mebibyte, 1), FigureTable::number (median (one) / mebibyte, 1),
         FigureTable::number (median (eight) / median (one), 3), "≤ 1.1");
}

void playing (benchmark::State& state, bool useLibrary, double seconds)
{
    const auto& bank = StreamingBank::get (useLibrary);
    const auto name = bankArgument (useLibrary);
    const auto length = juce::String (seconds);
    std::vector<double> streamedCpu, wholeCpu, ratios, starvations, peaks, streamerPerVoice, voices;

    for (auto _ : state)
    {
        const auto streamed = FreshProcess::run ({ "stream-play", name, length, "streamed" });
        const auto whole = FreshProcess::run ({ "stream-play", name, length, "whole" });

        streamedCpu.push_back (FreshProcess::getValue (streamed, "cpu"));
        wholeCpu.push_back (FreshProcess::getValue (whole, "cpu"));
        ratios.push_back (streamedCpu.back() / wholeCpu.back());
        starvations.push_back (FreshProcess::getValue (streamed, "starvations"));
        peaks.push_back (FreshProcess::getValue (streamed, "peak"));
        streamerPerVoice.push_back (FreshProcess::getValue (streamed, "streamer")
                                    / FreshProcess::getValue (streamed, "voiceSeconds"));
        voices.push_back (FreshProcess::getValue (streamed, "mostVoices"));
        state.SetIterationTime (streamedCpu.back());
    }

    const auto pcm = (double) bank.pcm16Bytes;
    const auto mostStarvations = *std::max_element (starvations.begin(), starvations.end());

    row ("play-cpu", bank,
         "Engine CPU playing a dense " + length.toStdString() + " s piece at real-time pace, s (floor: the same "
             + "from samples decoded whole); starvations in brackets",
         FigureTable::number (median (streamedCpu), 3) + " (" + FigureTable::number (mostStarvations, 0) + ")",
         FigureTable::number (median (wholeCpu), 3), FigureTable::number (median (ratios), 3), "≤ 1.15, 0 starvations");
    row ("play-peak", bank, "Peak resident memory playing it, MiB (floor: the samples as 16-bit PCM)",
         FigureTable::number (median (peaks) / mebibyte, 1), FigureTable::number (pcm / mebibyte, 1),
         FigureTable::number (median (peaks) / pcm, 3), "≤ 0.25");
    row ("play-streamer", bank,
         "The streamer's CPU per sounding voice, % of a core (most voices at once: "
             + FigureTable::number (median (voices), 0) + ")",
         FigureTable::number (median (streamerPerVoice) * 100.0, 3), "", "", "reported");
}
} // namespace

void registerStreamingBenchmarks (const BenchmarkSettings& settings)
{
    // The full run measures the piano library when it has been fetched; the quick run, and a machine
    // without it, the generated bank.
    const auto useLibrary = ! settings.quick && pianoLibraryIsPresent();

    if (! settings.quick && ! useLibrary)
        std::cout << "Streaming: the piano library is not in " << pianoLibraryFolder().getFullPathName()
                  << " (fetch it with tools/piano-library/fetch.sh); measuring the generated bank instead.\n";

    FigureTable::defineSection (section,
                                "Samples streamed from disk: only each sample's head is decoded when an "
                                "instance is created, the rest read while notes play. Every figure from fresh "
                                "processes; medians of the rounds.",
                                { "Bank", "Measure", "Ours", "Floor", "Ratio", "Target" });

    benchmark::RegisterBenchmark ("streaming/first-instance", firstInstance, useLibrary)
        ->Iterations (settings.rounds (1, 5))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("streaming/memory", memory, useLibrary)
        ->Iterations (settings.rounds (1, 3))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("streaming/playing", playing, useLibrary, settings.quick ? 4.0 : 60.0)
        ->Iterations (settings.rounds (1, 2))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}
