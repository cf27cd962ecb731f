#include "Benchmarks.h"
#include "Fatal.h"
#include "FigureTable.h"
#include "FreshProcess.h"
#include "HostedProject.h"
#include "ProjectStateFile.h"
#include "ShippedBank.h"
#include "Statistics.h"

#include <kaldro5/hosting/BuiltBundle.h>

#include <benchmark/benchmark.h>

namespace
{
const std::string section = "Memory";

constexpr double mebibyte = 1024.0 * 1024.0;

std::vector<std::string> row (const std::string& what, double addedBytes, double decodedBytes)
{
    const auto pcm = (double) ShippedBank::get().pcm16Bytes;

    if (decodedBytes <= 0.0)
        return { what, FigureTable::number (addedBytes / mebibyte, 1), "0.0",
                 "–",  FigureTable::number (addedBytes / mebibyte, 1), FigureTable::number (addedBytes / pcm, 4) };

    return { what,
             FigureTable::number (addedBytes / mebibyte, 1),
             FigureTable::number (decodedBytes / mebibyte, 1),
             FigureTable::number (addedBytes / decodedBytes, 3),
             FigureTable::number ((addedBytes - decodedBytes) / mebibyte, 1),
             FigureTable::number (addedBytes / pcm, 4) };
}

void processorCase (benchmark::State& state)
{
    std::vector<double> first, second, eight, eightToOne, decoded;

    for (auto _ : state)
    {
        const auto answer = FreshProcess::run ({ "memory-processor" });
        first.push_back (FreshProcess::getValue (answer, "first"));
        second.push_back (FreshProcess::getValue (answer, "second"));
        eight.push_back (FreshProcess::getValue (answer, "eight"));
        eightToOne.push_back (eight.back() / first.back());
        decoded.push_back (FreshProcess::getValue (answer, "decoded"));
    }

    const auto held = median (decoded);
    requireThat ((std::int64_t) held == ShippedBank::get().heldBytes,
                 "the fresh process's processor held a different amount of audio");

    state.counters["first_x_decoded"] = median (first) / held;
    state.counters["further_x_decoded"] = median (second) / held;
    FigureTable::setRow (section, "processor-first", row ("Processor, first in its process", median (first), held));
    // A further processor adds no audio of its own: all it adds is beyond the decoded audio.
    FigureTable::setRow (section, "processor-further", row ("Processor, each further one", median (second), 0.0));
    FigureTable::setRow (section, "processor-eight", row ("Eight processors", median (eight), held));
    SharingFigures::set ("eight-processors", median (eightToOne));
}

void hostCase (benchmark::State& state)
{
    std::vector<double> module, one, eight, eightToOne, processEightToOne;

    for (auto _ : state)
    {
        const auto answer =
            FreshProcess::run ({ "memory-host", kaldro5::hosting::builtBundlePath(), getProjectStateFile() });
        module.push_back (FreshProcess::getValue (answer, "module"));
        one.push_back (FreshProcess::getValue (answer, "one"));
        eight.push_back (FreshProcess::getValue (answer, "eight"));
        eightToOne.push_back (eight.back() / one.back());
        processEightToOne.push_back (FreshProcess::getValue (answer, "processEight")
                                     / FreshProcess::getValue (answer, "processOne"));
    }

    // Eight instances share one copy of the bank.
    const auto held = (double) ShippedBank::get().heldBytes;
    state.counters["one_x_decoded"] = median (one) / held;
    state.counters["eight_x_one"] = median (eightToOne);
    FigureTable::setRow (section, "host-module",
                         row ("Built module loaded by a host, no instance yet", median (module), 0.0));
    FigureTable::setRow (section, "host-one", row ("Built module, one instance", median (one), held));
    FigureTable::setRow (section, "host-eight", row ("Built module, eight instances", median (eight), held));
    SharingFigures::set ("eight", median (eightToOne));
    SharingFigures::set ("eight-process", median (processEightToOne));
}
} // namespace

void registerMemoryBenchmarks (const BenchmarkSettings& settings)
{
    FigureTable::defineSection (
        section,
        "Resident memory (RSS from /proc/self/statm) added, each in a fresh process, against the "
        "bytes of decoded audio the sounds hold (one copy in the process, however many instances), and "
        "against the whole bank as 16-bit PCM ("
            + FigureTable::number ((double) ShippedBank::get().pcm16Bytes / mebibyte, 1)
            + " MiB). Targets: within 1.1 × the decoded audio plus a fixed few MiB; one instance adds at most 120 MiB.",
        { "What", "Resident memory added (MiB)", "Decoded audio held (MiB)", "× decoded audio",
          "Beyond the decoded audio (MiB)", "× the bank as 16-bit PCM" });

    benchmark::RegisterBenchmark ("memory/processor", processorCase)
        ->Iterations (settings.rounds (1, 3))
        ->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("memory/host", hostCase)
        ->Iterations (settings.rounds (1, 3))
        ->Unit (benchmark::kMillisecond);
}
