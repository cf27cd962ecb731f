/*
 * Times the render subjects for each combination of sample rate, block size and reverb mix, and
 * turns the timings into benchmark counters and table rows. The cases share one processor, which
 * each RenderSubjects prepares anew, so they must run one after another. Every iteration times all
 * four subjects once; medians are taken after the loop. Registration also defines the table
 * section that the cases later fill, row by row.
 */
#include "Benchmarks.h"
#include "Fatal.h"
#include "FigureTable.h"
#include "RenderSubjects.h"
#include "ShippedBank.h"
#include "Statistics.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
const std::string section = "Render";

Kaldro5AudioProcessor& sharedProcessor()
{
    // Decoding the bank once serves every render case; each case prepares the processor afresh. The
    // processor, found and loaded as a host's is, then holds the regions the notes play whole, as the
    // framework's sounds hold them, and without their velocity curves, so that a note's gain is the
    // framework's and the voices are compared like for like; what streaming adds to the audio thread is
    // measured on its own (Streaming).
    static const auto processor = []
    {
        auto p = makeLoadedProcessor();
        const auto& bank = ShippedBank::get();
        const auto regions = bank.regionsForVelocity (RenderSubjects::velocity);
        const auto bankFile = ShippedBank::getSession().getChildFile ("render-bank/KALDRO5.sfz");
        bank.writeBankOf (regions, bankFile);

        // Set before the bank is loaded, because the load decides how much of each sample is held.
        p->engine.headSeconds = DecodedSample::wholeFile;
        requireThat (p->engine.loadBank (bankFile) && p->engine.synth.getNumSounds() == (int) regions.size(),
                     "the shipped bank's regions did not load whole");
        return p;
    }();

    return *processor;
}

void renderCase (benchmark::State& state, const std::string& key, double sampleRate, int blockSize, float reverbPercent)
{
    RenderSubjects subjects (sharedProcessor(), sampleRate, blockSize, reverbPercent);
    // Kept outside the timed loop. It also copies the processor's reverb settings to the
    // framework's reverb, so the timings below depend on it having run.
    subjects.warmUpAndCheck();

    std::vector<double> ours, framework, floor, toFramework, toFloor, voicesToFramework;
    int round = 0;

    for (auto _ : state)
    {
        // The four take turns going first, so none is always the one that finds the caches cold.
        double seconds[4] = {};

        for (int turn = 0; turn < 4; ++turn)
        {
            // Round 1 runs the subjects in the order 1, 2, 3, 0. Times are stored by subject, not
            // by turn, so the code below needn't know the order.
            const auto subject = (round + turn) % 4;
            seconds[subject] = subject == 0 ? subjects.renderProcessorPeriod()
                : subject == 1              ? subjects.renderFrameworkPeriod()
                : subject == 2              ? subjects.renderEngineVoicesPeriod()
                                            : subjects.renderFloorPeriod();
        }

        ++round;
        ours.push_back (seconds[0]);
        framework.push_back (seconds[1]);
        floor.push_back (seconds[3]);
        // Each ratio compares times from the same round, so a slowdown that hits the whole round
        // largely cancels out.
        toFramework.push_back (seconds[0] / seconds[1]);
        toFloor.push_back (seconds[0] / seconds[3]);
        voicesToFramework.push_back (seconds[2] / seconds[1]);
        // Manual timing needs this in every iteration; it makes the benchmark's reported time the
        // processor's alone, not that of all four subjects.
        state.SetIterationTime (seconds[0]);
    }

    // A period is a whole number of blocks, so it can exceed its nominal second: at 48 kHz in
    // blocks of 512 it is 94 blocks, 48128 frames or about 1.0027 s.
    const auto audioSeconds = subjects.getPeriodFrames() / sampleRate;
    const auto voiceSamples = (double) RenderSubjects::numNotes * subjects.getPeriodFrames();
    const auto realTimeFactor = median (ours) / audioSeconds;
    // For those 48128 frames, 24 notes make 1155072 voice-samples, so a median of 10 ms is about
    // 8.66 ns each. The processor's reverb is part of that time.
    const auto nsPerVoiceSample = median (ours) * 1.0e9 / voiceSamples;
    const auto frameworkFactor = median (framework) / audioSeconds;
    const auto floorFactor = median (floor) / audioSeconds;
    // Not the same as dividing the medians: times of 2, 4 and 9 against 1, 4 and 3 give ratios 2,
    // 1 and 3, whose median is 2, while the medians give 4 / 3.
    const auto ratioToFramework = median (toFramework);
    const auto ratioToFloor = median (toFloor);
    const auto voiceRatio = median (voicesToFramework);

    state.counters["rtf"] = realTimeFactor;
    state.counters["ns_per_voice_sample"] = nsPerVoiceSample;
    state.counters["framework_rtf"] = frameworkFactor;
    state.counters["floor_rtf"] = floorFactor;
    state.counters["x_framework"] = ratioToFramework;
    state.counters["x_floor"] = ratioToFloor;
    state.counters["voices_x_framework"] = voiceRatio;

    // Kept across cases, so the figure handed on after the last case is the largest ratio of them
    // all.
    static double worstVoiceRatio = 0.0;
    worstVoiceRatio = std::max (worstVoiceRatio, voiceRatio);
    SharingFigures::set ("voice", worstVoiceRatio);

    // The cells must follow the order of the column titles given at registration. The last is the
    // inverse of the real-time factor: 0.01 gives 100 instances.
    FigureTable::setRow (section, key,
                         { FigureTable::number (sampleRate / 1000.0, 1) + " kHz", std::to_string (blockSize),
                           FigureTable::number (reverbPercent, 0) + " %", FigureTable::number (realTimeFactor, 4),
                           FigureTable::number (nsPerVoiceSample, 2), FigureTable::number (frameworkFactor, 4),
                           FigureTable::number (floorFactor, 4), FigureTable::number (ratioToFramework, 2),
                           FigureTable::number (voiceRatio, 3), FigureTable::number (ratioToFloor, 2),
                           FigureTable::number (1.0 / realTimeFactor, 0) });
}
} // namespace

void registerRenderBenchmarks (const BenchmarkSettings& settings)
{
    FigureTable::defineSection (
        section,
        "24 voices sounding from the shipped bank (its regions for velocity 100, held whole). Real-time "
        "factor: CPU seconds per second of audio (thread CPU time, median of the rounds). Ratios: median "
        "of the per-round ratios.",
        { "Rate", "Block", "Reverb", "processBlock RTF", "ns per voice-sample", "Framework synth + reverb RTF",
          "Plain loop RTF", "× framework (target ≤ 1.5)", "Our voices × framework's voices (target ≤ 3)",
          "× plain loop", "Instances per core" });

    for (const auto sampleRate : { 44100.0, 48000.0 })
        for (const auto blockSize : { 64, 512 })
            for (const auto reverbPercent : { 0.0f, 50.0f })
            {
                // The name, such as render/48000Hz/block:64/reverb:50, is also the key of the
                // table row, so it must differ for every case.
                const auto name = "render/" + std::to_string ((int) sampleRate)
                    + "Hz/block:" + std::to_string (blockSize) + "/reverb:" + std::to_string ((int) reverbPercent);

                // The fixed iteration count sets how many rounds stand behind each median, instead
                // of leaving it to the benchmark library.
                benchmark::RegisterBenchmark (name.c_str(), renderCase, name, sampleRate, blockSize, reverbPercent)
                    ->Iterations (settings.rounds (2, 30))
                    ->UseManualTime()
                    ->Unit (benchmark::kMillisecond);
            }
}
