/*
 * Times the construction of a processor against plain decoding of the same files, each in a fresh
 * process, and files the result as one table row. Every round runs both processes and appends
 * their CPU and wall seconds to parallel lists, from which ratios are taken within the round.
 * After the last round the medians go to the benchmark's counters, to SharingFigures under short
 * keys, and to the "load" row. The section has to be defined with its headings in the same order
 * as the cells loadCase writes.
 */
#include "Benchmarks.h"
#include "FigureTable.h"
#include "FreshProcess.h"
#include "ShippedBank.h"
#include "Statistics.h"

#include <benchmark/benchmark.h>

namespace
{
const std::string section = "Load";

void loadCase (benchmark::State& state, BenchmarkSettings settings)
{
    const auto decode = DecodeFloor::command (settings);

    // Brings the files into the page cache, so that no round waits on the disk.
    if (! settings.quick)
        FreshProcess::run (decode);

    std::vector<double> oursCpu, oursWall, floorCpu, floorWall, ratioCpu, ratioWall, further, furtherToFirst;
    int round = 0;

    for (auto _ : state)
    {
        // Alternating which goes first keeps a trend in the machine's load out of the ratio.
        const auto first = round++ % 2 == 0;
        // Round 0 runs the processor first and round 1 the decoding; the two references below then
        // pick the right answer whichever went first.
        const auto answer1 = FreshProcess::run (first ? juce::StringArray { "load-processor" } : decode);
        const auto answer2 = FreshProcess::run (first ? decode : juce::StringArray { "load-processor" });
        const auto& ours = first ? answer1 : answer2;
        const auto& alone = first ? answer2 : answer1;

        oursCpu.push_back (FreshProcess::getValue (ours, "cpu"));
        oursWall.push_back (FreshProcess::getValue (ours, "wall"));
        floorCpu.push_back (FreshProcess::getValue (alone, "cpu"));
        floorWall.push_back (FreshProcess::getValue (alone, "wall"));
        DecodeFloor::wallSeconds().push_back (floorWall.back());
        // Divided round by round, so a slow spell that hits both processes largely cancels out.
        // The median of these need not equal the ratio of the two medians shown beside it.
        ratioCpu.push_back (oursCpu.back() / floorCpu.back());
        ratioWall.push_back (oursWall.back() / floorWall.back());
        further.push_back (FreshProcess::getValue (ours, "further"));
        furtherToFirst.push_back (further.back() / oursWall.back());
        // With manual timing the library takes the time from this call, which each iteration must
        // make. Only the processor's own wall time counts, not the decoding run or the cost of
        // starting processes.
        state.SetIterationTime (oursWall.back());
    }

    state.counters["processor_cpu_ms"] = median (oursCpu) * 1000.0;
    state.counters["decode_cpu_ms"] = median (floorCpu) * 1000.0;
    state.counters["x_decode_cpu"] = median (ratioCpu);
    state.counters["x_decode_wall"] = median (ratioWall);
    state.counters["further_x_first"] = median (furtherToFirst);

    const auto& bank = ShippedBank::get();
    SharingFigures::set ("further", median (furtherToFirst));
    SharingFigures::set ("first", median (ratioWall));
    // Both sizes are cast to double first, so that the quotient keeps its fraction.
    SharingFigures::set ("bytes", (double) bank.heldBytes / (double) bank.floatBytes);

    // Seconds become milliseconds and bytes become MiB here; the eleven cells follow the order of
    // the section's eleven headings.
    FigureTable::setRow (
        section, "load",
        { FigureTable::number (median (oursCpu) * 1000.0, 0), FigureTable::number (median (oursWall) * 1000.0, 0),
          FigureTable::number (median (floorCpu) * 1000.0, 0), FigureTable::number (median (floorWall) * 1000.0, 0),
          FigureTable::number (median (ratioCpu), 3), FigureTable::number (median (ratioWall), 3),
          FigureTable::number (median (further) * 1000.0, 1), FigureTable::number (median (furtherToFirst), 4),
          FigureTable::number ((double) bank.heldBytes / (1024.0 * 1024.0), 1),
          FigureTable::number ((double) bank.floatBytes / (1024.0 * 1024.0), 1),
          FigureTable::number ((double) bank.heldBytes / (double) bank.floatBytes, 3) });
}
} // namespace

// Only describes the table and registers the case; loadCase itself runs later, when the benchmark
// library reaches it.
void registerLoadBenchmark (const BenchmarkSettings& settings)
{
    FigureTable::defineSection (
        section,
        "Constructing a first processor (which finds the shipped bank and decodes the head of each of "
        "its samples on every core) against decoding the same files whole, alone, on one thread with "
        "the framework's readers into its sampler's float buffers, each in a fresh process (the quick "
        "run decodes a sixteenth of them); then seven further processors in the same "
        "process, which share the first one's samples. Medians of the rounds; ratios are medians of "
        "the per-round ratios.",
        { "First processor, CPU ms (all threads)", "First processor, wall ms (target ≤ 1000)", "Decoding alone, CPU ms",
          "Decoding alone, wall ms", "× decoding, CPU", "× decoding, wall (target ≤ 0.65)",
          "Further processor, wall ms", "Further × first, wall (target ≤ 0.05)", "Audio held (MiB)",
          "Framework's float copies (MiB)", "× float copies (target ≤ 0.55)" });

    benchmark::RegisterBenchmark ("load/processor", loadCase, settings)
        ->Iterations (settings.rounds (1, 10))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}
