#include "Benchmarks.h"
#include "FigureTable.h"
#include "FreshProcess.h"
#include "ShippedBank.h"
#include "Statistics.h"

#include <benchmark/benchmark.h>

namespace
{
const std::string section = "Load";

void loadCase (benchmark::State& state)
{
    // Brings the files into the page cache, so that no round waits on the disk.
    FreshProcess::run ({ "load-decode" });

    std::vector<double> oursCpu, oursWall, floorCpu, floorWall, ratioCpu, ratioWall;
    int round = 0;

    for (auto _ : state)
    {
        // Alternating which goes first keeps a trend in the machine's load out of the ratio.
        const auto first = round++ % 2 == 0;
        const auto answer1 = FreshProcess::run ({ first ? "load-processor" : "load-decode" });
        const auto answer2 = FreshProcess::run ({ first ? "load-decode" : "load-processor" });
        const auto& ours = first ? answer1 : answer2;
        const auto& alone = first ? answer2 : answer1;

        oursCpu.push_back (FreshProcess::getValue (ours, "cpu"));
        oursWall.push_back (FreshProcess::getValue (ours, "wall"));
        floorCpu.push_back (FreshProcess::getValue (alone, "cpu"));
        floorWall.push_back (FreshProcess::getValue (alone, "wall"));
        ratioCpu.push_back (oursCpu.back() / floorCpu.back());
        ratioWall.push_back (oursWall.back() / floorWall.back());
        state.SetIterationTime (oursWall.back());
    }

    state.counters["processor_cpu_ms"] = median (oursCpu) * 1000.0;
    state.counters["decode_cpu_ms"] = median (floorCpu) * 1000.0;
    state.counters["x_decode_cpu"] = median (ratioCpu);
    state.counters["x_decode_wall"] = median (ratioWall);

    FigureTable::setRow (section, "load",
                         { FigureTable::number (median (oursCpu) * 1000.0, 0),
                           FigureTable::number (median (oursWall) * 1000.0, 0),
                           FigureTable::number (median (floorCpu) * 1000.0, 0),
                           FigureTable::number (median (floorWall) * 1000.0, 0),
                           FigureTable::number (median (ratioCpu), 3),
                           FigureTable::number (median (ratioWall), 3),
                           FigureTable::number ((double) ShippedBank::get().decodedBytes / (1024.0 * 1024.0), 1) });
}
} // namespace

void registerLoadBenchmark (const BenchmarkSettings& settings)
{
    FigureTable::defineSection (section,
                                "Constructing a processor (which finds and decodes the whole shipped bank) against decoding "
                                "the same files alone with the framework's readers into buffers of the same shape, each in a "
                                "fresh process. Medians of the rounds; ratios are medians of the per-round ratios.",
                                { "Processor, CPU ms", "Processor, wall ms", "Decoding alone, CPU ms",
                                  "Decoding alone, wall ms", "× decoding, CPU (target ≤ 1.15)", "× decoding, wall",
                                  "Decoded audio (MiB)" });

    benchmark::RegisterBenchmark ("load/processor", loadCase)
        ->Iterations (settings.rounds (1, 10))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}
