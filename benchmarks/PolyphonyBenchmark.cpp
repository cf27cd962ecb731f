/*
 * Compares the instrument's voice count with a smaller pool and an unlimited one, in what is heard
 * and in what it costs. One case takes counts of sounding and stolen voices from a single fresh
 * process that answers for all three pools under the key prefixes "v24.", "v64." and "all.". The
 * other plays the piece at real-time pace in one process per pool, for two pools only, and reports
 * CPU, block times and memory. Both write into the same section, whose six columns are shared, so
 * a cell without a figure is left blank or holds a dash.
 */
#include "Benchmarks.h"
#include "FigureTable.h"
#include "FreshProcess.h"
#include "PolyphonyCount.h"
#include "Statistics.h"
#include "StreamingBank.h"

#include "samples/SampleStream.h"
#include "voices/SampleEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
const std::string section = "Polyphony";
constexpr double mebibyte = 1024.0 * 1024.0;
// The "v24." keys, the column headings and the row texts spell this number out, so they must
// change with it.
constexpr int fewVoices = 24;

std::string count (const juce::StringPairArray& answer, const std::string& key)
{
    return FigureTable::number (FreshProcess::getValue (answer, key.c_str()), 0);
}

// The answer holds a fraction: 0.125 is shown as 12.5.
std::string percent (const juce::StringPairArray& answer, const std::string& key)
{
    return FigureTable::number (FreshProcess::getValue (answer, key.c_str()) * 100.0, 1);
}

void voices (benchmark::State& state, double seconds)
{
    // Declared outside the loop because the rows are built after it, from the last answer.
    juce::StringPairArray answer;

    // The engines play offline, so every round would give the same counts.
    for (auto _ : state)
    {
        answer = FreshProcess::run ({ "poly-count", juce::String (seconds) });
        // A constant to satisfy manual timing; this case reports counts, not time.
        state.SetIterationTime (1.0);
    }

    const auto notes = count (answer, "notes");
    const auto releases = count (answer, "releases");
    // Joins a pool's prefix to the key: "v24." gives the value of v24.peak, followed by
    // v24.releasePeak in brackets.
    const auto of = [&] (const std::string& prefix, const char* what)
    { return count (answer, prefix + "peak") + " (" + count (answer, prefix + what) + ")"; };
    const auto typical = [&] (const std::string& prefix)
    { return count (answer, prefix + "p99") + " (" + count (answer, prefix + "p50") + ")"; };
    // Voices stolen with 64 voices over those stolen with 24: 10 against 40 gives 0.250. If the
    // small pool stole none there is nothing to divide by, and a dash is shown.
    const auto stolenRatio = [&] (const char* what)
    {
        const auto few = FreshProcess::getValue (answer, (std::string ("v24.") + what).c_str());
        const auto many = FreshProcess::getValue (answer, (std::string ("v64.") + what).c_str());
        return few > 0 ? FigureTable::number (many / few, 3) : std::string ("–");
    };

    FigureTable::setRow (section, "peak",
                         { "Most voices sounding at once (most release sounds at once in brackets)",
                           of ("v24.", "releasePeak"), of ("v64.", "releasePeak"), of ("all.", "releasePeak"), "",
                           "reported" });
    FigureTable::setRow (section, "typical",
                         { "Most voices sounding at once in 99 % of the blocks (in half of them)", typical ("v24."),
                           typical ("v64."), typical ("all."), "", "reported" });
    // A pool cannot sound more voices than it has, so the 24-voice cell and the bracket for 64
    // voices hold dashes.
    FigureTable::setRow (
        section, "over",
        { "Blocks with more than 24 voices sounding, % (more than 64)", "–", percent (answer, "v64.over24") + " (–)",
          percent (answer, "all.over24") + " (" + percent (answer, "all.over64") + ")", "", "reported" });
    FigureTable::setRow (section, "stolen-notes",
                         { "Notes that took over a sounding voice, of the " + notes + " the piece plays",
                           count (answer, "v24.stolenNotes"), count (answer, "v64.stolenNotes"),
                           count (answer, "all.stolenNotes"), stolenRatio ("stolenNotes"), "reported" });
    FigureTable::setRow (section, "stolen-releases",
                         { "Release sounds that took over a sounding voice, of the " + releases + " that start",
                           count (answer, "v24.stolenReleases"), count (answer, "v64.stolenReleases"),
                           count (answer, "all.stolenReleases"), stolenRatio ("stolenReleases"), "reported" });
}

void cost (benchmark::State& state, double seconds)
{
    const auto length = juce::String (seconds);
    const auto& bank = StreamingBank::get (true);
    // In each of these pairs index 0 is the small pool and index 1 the instrument's own.
    std::vector<double> cpu[2], loaded[2], played[2], p99Block[2], worstBlock[2], ratios, loadedRatios, playedRatios,
        blockRatios;
    double blockSeconds = 0;
    double starvations[2] = {};
    int round = 0;

    for (auto _ : state)
    {
        // Taking turns at going first keeps a trend in the machine's load out of the ratio.
        juce::StringPairArray answers[2];

        for (int turn = 0; turn < 2; ++turn)
        {
            // Round 0 runs pool 0 then pool 1, and round 1 the reverse. Answers are stored by pool
            // and not by turn, so the code below need not know which went first.
            const auto which = (round + turn) % 2;
            answers[which] = FreshProcess::run ({ "stream-play", bank.name, length, "streamed",
                                                  juce::String (which == 0 ? fewVoices : SampleEngine::numVoices) });
        }

        ++round;

        for (int i = 0; i < 2; ++i)
        {
            cpu[i].push_back (FreshProcess::getValue (answers[i], "cpu"));
            loaded[i].push_back (FreshProcess::getValue (answers[i], "loaded"));
            played[i].push_back (FreshProcess::getValue (answers[i], "played"));
            p99Block[i].push_back (FreshProcess::getValue (answers[i], "p99Block"));
            worstBlock[i].push_back (FreshProcess::getValue (answers[i], "worstBlock"));
            blockSeconds = FreshProcess::getValue (answers[i], "blockSeconds");
            // Keeps the worst round and not a median, since the target is zero and a single
            // starvation should show.
            starvations[i] = std::max (starvations[i], FreshProcess::getValue (answers[i], "starvations"));
        }

        // Each ratio is the larger pool over the smaller, taken within the round, so a figure
        // above 1 is what the extra voices cost.
        ratios.push_back (cpu[1].back() / cpu[0].back());
        loadedRatios.push_back (loaded[1].back() / loaded[0].back());
        playedRatios.push_back (played[1].back() / played[0].back());
        blockRatios.push_back (p99Block[1].back() / p99Block[0].back());
        state.SetIterationTime (cpu[1].back());
    }

    const auto mib = [] (const std::vector<double>& bytes)
    { return FigureTable::number (median (bytes) / mebibyte, 1); };
    // Worked out, not measured: two buffers per voice, each with two channels of ringFrames
    // floats. At 256 KiB a buffer, 24 voices need 12 MiB and 64 need 32 MiB. The leading 2.0 makes
    // the whole product a double.
    const auto rings = [] (int numVoices)
    { return 2.0 * numVoices * 2.0 * SampleStream::ringFrames * (double) sizeof (float); };

    FigureTable::setRow (
        section, "cpu",
        { "Engine CPU playing the piece at real-time pace, s (starvations in brackets)",
          FigureTable::number (median (cpu[0]), 3) + " (" + FigureTable::number (starvations[0], 0) + ")",
          FigureTable::number (median (cpu[1]), 3) + " (" + FigureTable::number (starvations[1], 0) + ")", "",
          FigureTable::number (median (ratios), 3), "reported, 0 starvations" });
    // The median of the rounds' 99 % figures, then in brackets the costliest block found in any
    // round, both turned from seconds into microseconds.
    const auto microseconds = [] (const std::vector<double>& typical, const std::vector<double>& worst)
    {
        return FigureTable::number (median (typical) * 1.0e6, 0) + " ("
            + FigureTable::number (*std::max_element (worst.begin(), worst.end()) * 1.0e6, 0) + ")";
    };

    // The column for the unlimited pool stays empty in the measured rows, because this case does
    // not play the piece with that pool.
    FigureTable::setRow (section, "block",
                         { "CPU for a block, µs, that 99 % of the blocks do not exceed (the costliest block in "
                           "brackets; a block lasts "
                               + FigureTable::number (blockSeconds * 1.0e6, 0) + " µs)",
                           microseconds (p99Block[0], worstBlock[0]), microseconds (p99Block[1], worstBlock[1]), "",
                           FigureTable::number (median (blockRatios), 3), "reported" });
    FigureTable::setRow (section, "memory-loaded",
                         { "Resident memory an engine adds once it has loaded the bank, MiB", mib (loaded[0]),
                           mib (loaded[1]), "", FigureTable::number (median (loadedRatios), 3), "reported" });
    FigureTable::setRow (section, "memory-played",
                         { "Resident memory an engine adds once it has played the piece, MiB", mib (played[0]),
                           mib (played[1]), "", FigureTable::number (median (playedRatios), 3), "≤ 120 (64 voices)" });
    // The unlimited pool can have a figure here, as this row needs only a voice count.
    FigureTable::setRow (section, "rings",
                         { "Its voices' streaming buffers, all in use (two of 256 KiB per voice), MiB",
                           FigureTable::number (rings (fewVoices) / mebibyte, 1),
                           FigureTable::number (rings (SampleEngine::numVoices) / mebibyte, 1),
                           FigureTable::number (rings (unlimitedVoices) / mebibyte, 1),
                           FigureTable::number (rings (SampleEngine::numVoices) / rings (fewVoices), 3), "floor" });
}
} // namespace

void registerPolyphonyBenchmarks (const BenchmarkSettings& settings)
{
    // The same length goes to both cases and into the section's text, so counts and costs describe
    // the same piece.
    const auto seconds = settings.quick ? 1.0 : 60.0;

    FigureTable::defineSection (
        section,
        "The dense pedalled piece of the Streaming section (" + FigureTable::number (seconds, 0)
            + " s) played by an engine with the shipped bank, release sounds included, in blocks of 256 "
              "frames at 48 kHz: the instrument's 64 voices against 24, and against a pool that never "
              "runs out. Counts from engines playing offline, side by side; CPU and memory from fresh "
              "processes at real-time pace, medians of the rounds.",
        { "Measure", "24 voices", "64 voices (the instrument)", "No limit (256 voices)", "64 × 24", "Target" });

    benchmark::RegisterBenchmark ("polyphony/voices", voices, seconds)
        ->Iterations (1)
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("polyphony/cost", cost, seconds)
        ->Iterations (settings.rounds (1, 2))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}
