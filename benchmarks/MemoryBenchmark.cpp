/*
 * Measures how much resident memory the instrument adds, as bare processors, as instances in a
 * VST3 host, and as instances that are created and closed repeatedly. Each case starts a fresh
 * process per iteration, collects the byte counts it answers with, and writes medians to the
 * tables once the loop has ended. The first two cases compare the memory with the decoded audio
 * held and also fill rows of the Sharing table; the lifecycle case has a section of its own and
 * looks at what stays behind after closing.
 */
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

#include <algorithm>
#include <cmath>

namespace
{
const std::string section = "Memory";

constexpr double mebibyte = 1024.0 * 1024.0;

// Builds the six cells of a Memory row in the order of the section's columns. With 110 MiB added
// and 100 MiB decoded, the ratio is 1.100 and 10.0 MiB lie beyond the audio.
std::vector<std::string> row (const std::string& what, double addedBytes, double decodedBytes)
{
    const auto pcm = (double) ShippedBank::get().pcm16Bytes;

    // Zero marks something that is charged with no decoded audio: there is nothing to divide by,
    // so the ratio is a dash and all the memory added counts as beyond the audio.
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
        // The child's eight is the total for all eight processors, the first included, so full
        // sharing gives a ratio near 1, not 8: 100 MiB for the first and 107 for eight is 1.07.
        eightToOne.push_back (eight.back() / first.back());
        decoded.push_back (FreshProcess::getValue (answer, "decoded"));
    }

    const auto held = median (decoded);
    // The ratios below divide by this figure, so the run stops if the audio held in the child
    // differs from what the bank should give. The cast back is exact, as a double holds whole
    // numbers of this size without loss.
    requireThat ((std::int64_t) held == ShippedBank::get().heldBytes,
                 "the fresh process's processor held a different amount of audio");

    state.counters["first_x_decoded"] = median (first) / held;
    state.counters["further_x_decoded"] = median (second) / held;
    FigureTable::setRow (section, "processor-first", row ("Processor, first in its process", median (first), held));
    // A further processor adds no audio of its own: all it adds is beyond the decoded audio.
    FigureTable::setRow (section, "processor-further", row ("Processor, each further one", median (second), 0.0));
    // The decoded audio is counted once, not eight times, because the processors share it.
    FigureTable::setRow (section, "processor-eight", row ("Eight processors", median (eight), held));
    // The key has to match a row in SharingFigures: set() ignores an unknown one, and the table
    // would go on saying "not measured".
    SharingFigures::set ("eight-processors", median (eightToOne));
}

void hostCase (benchmark::State& state)
{
    std::vector<double> module, one, eight, eightToOne, processEightToOne, anonymousFurther;

    for (auto _ : state)
    {
        // The order matters: the child takes the bundle first and the preset second, and refuses
        // any other number of arguments.
        const auto answer =
            FreshProcess::run ({ "memory-host", kaldro5::hosting::builtBundlePath(), getProjectStateFile() });
        module.push_back (FreshProcess::getValue (answer, "module"));
        one.push_back (FreshProcess::getValue (answer, "one"));
        eight.push_back (FreshProcess::getValue (answer, "eight"));
        // Both figures are counted from after the module load, so the module's own memory is in
        // neither.
        eightToOne.push_back (eight.back() / one.back());
        // Here the whole process is on both sides, which pulls the ratio towards 1: if it takes 50
        // MiB before the first instance, adding 100 for one and 120 for eight gives 170 / 150,
        // about 1.13, where the line above gives 1.2.
        processEightToOne.push_back (FreshProcess::getValue (answer, "processEight")
                                     / FreshProcess::getValue (answer, "processOne"));
        // Already a mean: the child divides the growth from one instance to eight by the seven
        // added.
        anonymousFurther.push_back (FreshProcess::getValue (answer, "anonymousFurther"));
    }

    // Eight instances share one copy of the bank.
    const auto held = (double) ShippedBank::get().heldBytes;
    state.counters["one_x_decoded"] = median (one) / held;
    state.counters["eight_x_one"] = median (eightToOne);
    FigureTable::setRow (section, "host-module",
                         row ("Built module loaded by a host, no instance yet", median (module), 0.0));
    FigureTable::setRow (section, "host-one", row ("Built module, one instance", median (one), held));
    FigureTable::setRow (section, "host-eight", row ("Built module, eight instances", median (eight), held));
    FigureTable::setRow (section, "host-further-anonymous",
                         row ("Built module, each further instance of the eight (anonymous memory only)",
                              median (anonymousFurther), 0.0));
    SharingFigures::set ("eight", median (eightToOne));
    SharingFigures::set ("eight-process", median (processEightToOne));
}
const std::string lifecycleSection = "Instances coming and going";

// A host keeping the module loaded while its instances come and go (see memory-lifecycle in ChildTasks.h).
void lifecycleCase (benchmark::State& state, int rounds)
{
    // One value per child process. The memory figures are kept relative to the module loaded
    // alone, except alone itself, the heap's free space and the change between rounds.
    std::vector<double> alone, first, firstClosed, again, againClosed, firstWall, againWall, heapFree, flatness,
        roundsClosed;

    for (auto _ : state)
    {
        // The "4" is the number of instances per round; the text of the "rounds" row below names
        // it too, so change both together.
        const auto answer =
            FreshProcess::run ({ "memory-lifecycle", kaldro5::hosting::builtBundlePath(), juce::String (rounds), "4" });
        const auto value = [&] (const std::string& key) { return FreshProcess::getValue (answer, key.c_str()); };
        // In this task module is the process's whole resident memory, not an amount added as in
        // memory-host, so it can serve as the baseline for the other readings.
        const auto module = value ("module");

        alone.push_back (module);
        first.push_back (value ("first") - module);
        firstClosed.push_back (value ("firstClosed") - module);
        again.push_back (value ("again") - module);
        againClosed.push_back (value ("againClosed") - module);
        firstWall.push_back (value ("firstWall"));
        againWall.push_back (value ("againWall"));
        heapFree.push_back (value ("againClosedHeapFree"));

        double widest = 0.0, mostLeft = 0.0;

        // Compares each round with the one before, instances still open, so the baseline would
        // cancel out and is left in. Readings of 200, 203 and 205 MiB give 3, the largest step,
        // not the total drift of 5. It takes at least two rounds to give a figure.
        for (int round = 1; round < rounds; ++round)
            widest = std::max (
                widest,
                std::abs (value ("round" + std::to_string (round)) - value ("round" + std::to_string (round - 1))));

        // Starts from round 0, since every round closes its instances. A round that ends below the
        // baseline counts as 0, the starting value.
        for (int round = 0; round < rounds; ++round)
            mostLeft = std::max (mostLeft, value ("round" + std::to_string (round) + "Closed") - module);

        flatness.push_back (widest);
        roundsClosed.push_back (mostLeft);
    }

    const auto mib = [] (const std::vector<double>& values)
    { return FigureTable::number (median (values) / mebibyte, 1); };
    // Hides the six-cell row() above: this section has three columns. "reported" in the last one
    // stands for a figure without a target.
    const auto row = [&] (const std::string& key, const std::string& what, const std::string& figure,
                          const std::string& target) {
        FigureTable::setRow (lifecycleSection, key, { what, figure, target });
    };

    row ("module", "The module loaded, no instance yet: the process's resident memory, MiB", mib (alone), "reported");
    row ("first", "A first instance adds, MiB (created in, s)",
         mib (first) + " (" + FigureTable::number (median (firstWall), 2) + ")", "reported");
    row ("first-closed", "Left once it has closed, MiB", mib (firstClosed), "≤ 5");
    row ("again", "A first instance again adds, MiB (created in, s)",
         mib (again) + " (" + FigureTable::number (median (againWall), 2) + ")", "the first's, within 5 MiB");
    // The free heap space is shown beside what is left because the allocator can keep released
    // blocks for reuse instead of returning them to the system.
    row ("again-closed", "Left once that has closed, MiB (the C heap's free space then, MiB)",
         mib (againClosed) + " (" + mib (heapFree) + ")", "≤ 5");
    row ("rounds",
         std::to_string (rounds) + " rounds of four instances created and closed: widest change between rounds, MiB",
         mib (flatness), "≤ 5");
    row ("rounds-closed", "The most left after a round has closed, MiB", mib (roundsClosed), "≤ 5");
}
} // namespace

void registerMemoryBenchmarks (const BenchmarkSettings& settings)
{
    // The note quotes the bank's PCM size, so the bank's figures are already needed at
    // registration, before any case runs.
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

    FigureTable::defineSection (
        lifecycleSection,
        "A host keeping the built module loaded while its instances come and go, in a fresh process: the "
        "process's resident memory (nothing trims the C heap in between, as nothing does in a host), each "
        "figure above the module loaded alone. Medians of the rounds.",
        { "Measure", "Figure", "Target" });

    // Two different counts: the argument is the rounds of instances inside one child, the
    // iterations are how many children are started. The quick run's 2 is the smallest that still
    // leaves two rounds to compare.
    benchmark::RegisterBenchmark ("memory/lifecycle", lifecycleCase, settings.quick ? 2 : 10)
        ->Iterations (settings.rounds (1, 3))
        ->Unit (benchmark::kMillisecond);
}
