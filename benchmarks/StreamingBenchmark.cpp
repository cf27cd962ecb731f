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

void row (const std::string& key, const StreamingBank& bank, const std::string& measure, const std::string& ours,
          const std::string& floor, const std::string& ratio, const std::string& target)
{
    FigureTable::setRow (section, key, { bank.name.toStdString(), measure, ours, floor, ratio, target });
}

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
        ratios.push_back (streamedCpu.back() / wholeCpu.back());
        starvations.push_back (FreshProcess::getValue (streamed, "starvations"));
        peaks.push_back (FreshProcess::getValue (streamed, "peak"));
        streamerPerVoice.push_back (FreshProcess::getValue (streamed, "streamer")
                                    / FreshProcess::getValue (streamed, "voiceSeconds"));
        mostVoices.push_back (FreshProcess::getValue (streamed, "mostVoices"));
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
             + FigureTable::number (median (mostVoices), 0) + ")",
         FigureTable::number (median (streamerPerVoice) * 100.0, 3), "", "", "reported");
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

    benchmark::RegisterBenchmark ("streaming/playing", playing, shipped, settings.quick ? 1.0 : 60.0)
        ->Iterations (settings.rounds (1, 2))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}
