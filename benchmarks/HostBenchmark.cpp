#include "Benchmarks.h"
#include "FigureTable.h"
#include "FreshProcess.h"
#include "HostedProject.h"
#include "ProjectStateFile.h"
#include "Statistics.h"

#include <kaldro5/hosting/BuiltBundle.h>

#include <benchmark/benchmark.h>

namespace
{
const std::string section = "Host";

/** A project of numInstances instances opened through the VST3 host in a fresh process, in wall time: what
    a user waits for when a host scans the module (one instance) or opens a project, beside decoding the
    bank as many times alone in a fresh process.
*/
void openCase (benchmark::State& state, const std::string& key, int numInstances)
{
    const juce::StringArray open { "open", kaldro5::hosting::builtBundlePath(), getProjectStateFile(),
                                   juce::String (numInstances) };
    const juce::StringArray decode { "decode", juce::String (numInstances) };

    std::vector<double> moduleLoad, opened, alone, ratio;
    int round = 0;

    for (auto _ : state)
    {
        const auto first = round++ % 2 == 0;
        const auto answer1 = FreshProcess::run (first ? open : decode);
        const auto answer2 = FreshProcess::run (first ? decode : open);
        const auto& ours = first ? answer1 : answer2;
        const auto& floor = first ? answer2 : answer1;

        moduleLoad.push_back (FreshProcess::getValue (ours, "module"));
        opened.push_back (FreshProcess::getValue (ours, "wall"));
        alone.push_back (FreshProcess::getValue (floor, "wall"));
        ratio.push_back (opened.back() / alone.back());
        state.SetIterationTime (opened.back());
    }

    state.counters["open_ms"] = median (opened) * 1000.0;
    state.counters["decode_ms"] = median (alone) * 1000.0;
    state.counters["x_decode"] = median (ratio);

    FigureTable::setRow (section, key,
                         { std::to_string (numInstances), FigureTable::number (median (moduleLoad) * 1000.0, 1),
                           FigureTable::number (median (opened) * 1000.0, 0),
                           FigureTable::number (median (opened) * 1000.0 / numInstances, 0),
                           FigureTable::number (median (alone) * 1000.0, 0), FigureTable::number (median (ratio), 3) });
}
} // namespace

void registerHostBenchmarks (const BenchmarkSettings& settings)
{
    FigureTable::defineSection (
        section,
        "The built module loaded through the VST3 test host in a fresh process, each instance "
        "created, connected, set up for processing at 48 kHz and given a saved state: what a host "
        "does when it scans the module (one instance) or opens a project. Wall time; medians of "
        "the rounds.",
        { "Instances", "Module load (ms)", "Open, total (ms)", "Per instance (ms)",
          "Decoding the bank as often alone (ms)", "× decoding alone" });

    for (const auto numInstances : { 1, 8 })
    {
        const auto name = "host/open:" + std::to_string (numInstances);
        benchmark::RegisterBenchmark (name.c_str(), openCase, name, numInstances)
            ->Iterations (settings.rounds (1, numInstances == 1 ? 8 : 4))
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond);
    }
}
