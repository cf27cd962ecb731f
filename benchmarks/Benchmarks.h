#pragma once

#include "FigureTable.h"

#include <string>

/** How long each measurement runs: the quick mode only proves that every measurement still works. */
struct BenchmarkSettings
{
    bool quick = false;

    int rounds (int quickRounds, int fullRounds) const noexcept { return quick ? quickRounds : fullRounds; }
};

/** One row of the table that sums up what sharing decoded samples between instances gives, set by the
    measurement that makes the figure. The table comes first in the summary.
*/
inline void setSharingFigure (const std::string& key, const std::string& what, double ratio, const std::string& target)
{
    const std::string section = "Sharing";
    FigureTable::defineSection (section,
                                "What one shared copy of the bank, held at the source's precision and decoded on every core, "
                                "gives, each a ratio of two figures measured side by side in this run (details in the "
                                "sections below).",
                                { "Figure", "Ratio", "Target" });
    FigureTable::setRow (section, key, { what, FigureTable::number (ratio, 3), target });
}

// Each adds its benchmarks to the library's list and its section to the summary table.
void registerRenderBenchmarks (const BenchmarkSettings&);
void registerLoadBenchmark (const BenchmarkSettings&);
void registerMemoryBenchmarks (const BenchmarkSettings&);
void registerHostBenchmarks (const BenchmarkSettings&);
