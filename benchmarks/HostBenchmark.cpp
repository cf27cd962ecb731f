/*
 * Times how long a project of one or eight instances takes to open in a VST3 host, beside the time
 * one thread needs to decode the bank. Registration defines the table section and queues one
 * benchmark per instance count. When the library runs one, every iteration starts a fresh process
 * and reads its key=value answer, and the medians become counters and a table row. Both cases take
 * their floor from the DecodeFloor list, which the Load section may already have filled.
 */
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

/** The floor: decoding the bank alone once, as the Load section measured it in this run, or measured here
    when that section did not run.
*/
double decodeAloneSeconds (const BenchmarkSettings& settings)
{
    // The list lives as long as the program, so these rounds are made at most once: whichever case
    // runs first fills it and the other reuses it. The test stands outside the loop, so the first
    // value added does not end the rounds early.
    if (DecodeFloor::wallSeconds().empty())
        for (int round = 0; round < settings.rounds (1, 3); ++round)
            DecodeFloor::wallSeconds().push_back (
                FreshProcess::getValue (FreshProcess::run (DecodeFloor::command (settings)), "wall"));

    return median (DecodeFloor::wallSeconds());
}

/** A project of numInstances instances opened through the VST3 host in a fresh process, in wall time: what
    a user waits for when a host scans the module (one instance) or opens a project, beside decoding the
    bank once alone in a fresh process.
*/
void openCase (benchmark::State& state, const std::string& key, int numInstances, BenchmarkSettings settings)
{
    const juce::StringArray open { "open", kaldro5::hosting::builtBundlePath(), getProjectStateFile(),
                                   juce::String (numInstances) };

    std::vector<double> moduleLoad, opened, first, further, furtherToFirst, cpu;

    for (auto _ : state)
    {
        const auto ours = FreshProcess::run (open);
        moduleLoad.push_back (FreshProcess::getValue (ours, "module"));
        opened.push_back (FreshProcess::getValue (ours, "wall"));
        first.push_back (FreshProcess::getValue (ours, "first"));
        further.push_back (FreshProcess::getValue (ours, "further"));
        // Divided within the round, so both times come from the same process: 20 ms after a first
        // of 400 ms gives 0.05. The median of these ratios need not equal the ratio of the two
        // medians.
        furtherToFirst.push_back (further.back() / first.back());
        cpu.push_back (FreshProcess::getValue (ours, "cpu"));
        // The child's own span, from before the module load until the last instance is open;
        // starting the process and closing the project are not counted.
        state.SetIterationTime (opened.back());
    }

    // With one instance the child reports further as 0, which would read as a perfect result, so
    // the table shows a dash instead.
    const auto several = numInstances > 1;

    const auto alone = decodeAloneSeconds (settings);
    state.counters["open_ms"] = median (opened) * 1000.0;
    state.counters["decode_ms"] = alone * 1000.0;
    state.counters["x_decode"] = median (opened) / alone;

    state.counters["first_ms"] = median (first) * 1000.0;
    state.counters["further_ms"] = median (further) * 1000.0;
    state.counters["cpu_ms"] = median (cpu) * 1000.0;

    // The cells must keep the order of the columns in registerHostBenchmarks. Per instance divides
    // the whole opening, module load included: 1600 ms for eight gives 200.
    FigureTable::setRow (section, key,
                         { std::to_string (numInstances), FigureTable::number (median (moduleLoad) * 1000.0, 1),
                           FigureTable::number (median (opened) * 1000.0, 0),
                           FigureTable::number (median (opened) * 1000.0 / numInstances, 0),
                           FigureTable::number (median (first) * 1000.0, 0),
                           several ? FigureTable::number (median (further) * 1000.0, 1) : "–",
                           several ? FigureTable::number (median (furtherToFirst), 3) : "–",
                           FigureTable::number (median (cpu) * 1000.0, 0), FigureTable::number (alone * 1000.0, 0),
                           FigureTable::number (median (opened) / alone, 3) });
}
} // namespace

void registerHostBenchmarks (const BenchmarkSettings& settings)
{
    FigureTable::defineSection (
        section,
        "The built module loaded through the VST3 test host in a fresh process, each instance "
        "created, connected, set up for processing at 48 kHz and given a saved state: what a host "
        "does when it scans the module (one instance) or opens a project. Wall time; medians of "
        "the rounds (a further instance's time is the mean of those after the first in its round). The "
        "floor is decoding the bank once alone on one thread (the Load section's floor).",
        { "Instances", "Module load (ms)", "Open, total (ms)", "Per instance (ms)", "First instance (ms)",
          "Each further instance (ms)", "Further × first (target ≤ 0.1)", "CPU of opening them, all threads (ms)",
          "Decoding the bank once alone (ms)", "× decoding once" });

    for (const auto numInstances : { 1, 8 })
    {
        const auto name = "host/open:" + std::to_string (numInstances);
        // The settings are copied into the case, which runs after this function has returned.
        // Manual time is needed because the work happens in the child while this process waits.
        benchmark::RegisterBenchmark (name.c_str(), openCase, name, numInstances, settings)
            ->Iterations (settings.rounds (1, numInstances == 1 ? 8 : 4))
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond);
    }
}
