#pragma once

#include "FigureTable.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** How long each measurement runs: the quick mode only proves that every measurement still works. */
struct BenchmarkSettings
{
    bool quick = false;

    int rounds (int quickRounds, int fullRounds) const noexcept { return quick ? quickRounds : fullRounds; }
};

/** The table that sums up what sharing decoded samples between instances gives: each row a ratio of two
    figures measured side by side, set by the measurement that makes them. Printed first.
*/
namespace SharingFigures
{
struct Row
{
    const char* key;
    const char* what;
    const char* target;
};

inline constexpr Row rows[] = {
    { "further", "Creating a further instance × creating the first, wall time", "≤ 0.05" },
    { "eight", "Eight hosted instances × one, resident memory added", "≤ 1.1" },
    { "eight-process", "Eight hosted instances × one, the host process's whole resident memory", "≤ 1.1" },
    { "eight-processors", "Eight processors × one, resident memory added (no VST3 wrapper)", "≤ 1.1" },
    { "first", "First load × decoding the bank on one thread, wall time", "≤ 0.65" },
    { "bytes", "Audio held × the framework's float copies", "≤ 0.55" },
    { "voice", "Render cost of our voices × the framework's sampler voices (worst case)", "≤ 3" },
};

inline const std::string section = "Sharing";

/** Defines the table with every row not yet measured, so that the rows keep this order. */
inline void define()
{
    FigureTable::defineSection (
        section,
        "What one shared copy of the bank, held at the source's precision and decoded on every "
        "core, gives; each a ratio of two figures measured side by side in this run (details in "
        "the sections below).",
        { "Figure", "Ratio", "Target" });

    for (const auto& row : rows)
        FigureTable::setRow (section, row.key, { row.what, "not measured", row.target });
}

inline void set (const std::string& key, double ratio)
{
    for (const auto& row : rows)
        if (key == row.key)
            FigureTable::setRow (section, row.key, { row.what, FigureTable::number (ratio, 3), row.target });
}
} // namespace SharingFigures

/** The floor the Load and Host sections share: decoding the shipped bank alone once on one thread, in a
    fresh process (load-decode, see ChildTasks.h), wall seconds, one value per round as the rounds are made.
*/
namespace DecodeFloor
{
inline std::vector<double>& wallSeconds()
{
    static std::vector<double> rounds;
    return rounds;
}

/** What the fresh process is asked: the quick run decodes a sixteenth of the bank, which is all it needs to prove
    that the floor still works.
*/
inline juce::StringArray command (const BenchmarkSettings& settings)
{
    return settings.quick ? juce::StringArray { "load-decode", "quick" } : juce::StringArray { "load-decode" };
}
} // namespace DecodeFloor

// Each adds its benchmarks to the library's list and its section to the summary table.
void registerRenderBenchmarks (const BenchmarkSettings&);
void registerLoadBenchmark (const BenchmarkSettings&);
void registerMemoryBenchmarks (const BenchmarkSettings&);
void registerHostBenchmarks (const BenchmarkSettings&);
void registerStreamingBenchmarks (const BenchmarkSettings&);
void registerPolyphonyBenchmarks (const BenchmarkSettings&);
void registerPedalBenchmarks (const BenchmarkSettings&);
void registerTransposedKeyBenchmarks (const BenchmarkSettings&);
void registerDemoRenderBenchmark (const BenchmarkSettings&);
void registerRoomBenchmarks (const BenchmarkSettings&);
