#pragma once

/** How long each measurement runs: the quick mode only proves that every measurement still works. */
struct BenchmarkSettings
{
    bool quick = false;

    int rounds (int quickRounds, int fullRounds) const noexcept { return quick ? quickRounds : fullRounds; }
};

// Each adds its benchmarks to the library's list and its section to the summary table.
void registerRenderBenchmarks (const BenchmarkSettings&);
void registerLoadBenchmark (const BenchmarkSettings&);
void registerMemoryBenchmarks (const BenchmarkSettings&);
void registerHostBenchmarks (const BenchmarkSettings&);
