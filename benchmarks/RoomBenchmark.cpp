/*
 * Measures what each room costs the audio thread and puts the results in the figure table.
 * Registration defines the table section and hands the run length to the benchmark, which makes
 * one noise buffer and times each room on it twice per round, once with the noise and once with
 * silence. The per-round figures gather in vectors indexed like the room list, and after the last
 * round their medians become one table row per room.
 */
#include "Benchmarks.h"
#include "Clocks.h"
#include "FigureTable.h"
#include "Statistics.h"

#include "rooms/RoomMixer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
const std::string section = "Rooms";
constexpr double rate = 48000.0;
constexpr int block = 256;

// A second of stereo sound for the rooms to hear: noise, so that no room finds a silent block to skip.
juce::AudioBuffer<float> noise (double seconds)
{
    juce::AudioBuffer<float> out (2, (int) (seconds * rate));
    // The fixed seed gives every run the same samples, which lie within ±0.2.
    juce::Random random (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            out.setSample (ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
    return out;
}

// CPU seconds the audio thread spends per second of stereo audio in one room at Reverb 100 %, blocks of
// 256 frames at 48 kHz: the classic room as the processor sets it, or one of ours through the mixer.
double secondsPerSecond (rooms::RoomKind room, const juce::AudioBuffer<float>& input, bool silent)
{
    // Rooms render in place, so each measurement works on its own copy and the next room still
    // hears the untouched noise.
    auto buffer = input;
    if (silent)
        buffer.clear();

    juce::Reverb classic;
    juce::Reverb::Parameters p;
    p.roomSize = 0.35f;
    p.damping = 0.55f;
    p.wetLevel = 0.35f;
    p.dryLevel = 0.5f;
    p.width = 0.85f;
    classic.setParameters (p);
    classic.setSampleRate (rate);

    rooms::RoomMixer mixer;
    mixer.prepare (rate, block);
    if (room != rooms::RoomKind::classic)
        mixer.makeReady (room);

    // The clock starts only after both reverbs are built and prepared, so allocation and setup
    // stay out of the figure.
    const auto start = threadCpuSeconds();
    // Only whole blocks are rendered: 20 s is 960000 frames, exactly 3750 blocks.
    for (int pos = 0; pos + block <= buffer.getNumSamples(); pos += block)
    {
        auto* left = buffer.getWritePointer (0, pos);
        auto* right = buffer.getWritePointer (1, pos);
        if (room == rooms::RoomKind::classic)
            classic.processStereo (left, right, block);
        else
            mixer.process (left, right, block, room, 1.0f);
    }
    const auto used = threadCpuSeconds() - start;
    // Makes the result count as used, so that the compiler cannot drop the rendering.
    benchmark::DoNotOptimize (buffer.getReadPointer (0));
    return used / ((double) buffer.getNumSamples() / rate);
}

void cost (benchmark::State& state, double seconds)
{
    const auto input = noise (seconds);
    std::vector<std::vector<double>> playing (rooms::allRooms.size()), idle (rooms::allRooms.size());

    for (auto _ : state)
    {
        double total = 0.0;
        for (size_t r = 0; r < rooms::allRooms.size(); ++r)
        {
            playing[r].push_back (secondsPerSecond (rooms::allRooms[r], input, false));
            idle[r].push_back (secondsPerSecond (rooms::allRooms[r], input, true));
            total += playing[r].back();
        }
        // The total is per second of audio, so multiplying by the length gives the CPU time of the
        // round's noise passes; the silent passes are left out.
        state.SetIterationTime (total * seconds);
    }

    // The ratios rely on the classic room being first in allRooms.
    const auto classic = median (playing[0]);
    for (size_t r = 0; r < rooms::allRooms.size(); ++r)
    {
        const auto room = rooms::allRooms[r];
        FigureTable::setRow (section, std::string (rooms::savedName (room)),
                             { std::string (rooms::displayName (room)), FigureTable::number (median (playing[r]), 5),
                               FigureTable::number (median (playing[r]) / classic, 2),
                               FigureTable::number (median (idle[r]), 6),
                               room == rooms::RoomKind::classic ? "" : "≤ 0.005" });
    }
}
} // namespace

void registerRoomBenchmarks (const BenchmarkSettings& settings)
{
    const auto seconds = settings.quick ? 1.0 : 20.0;
    FigureTable::defineSection (
        section,
        "What each room costs the audio thread: CPU seconds per second of stereo audio at 48 kHz (blocks of 256 "
        "frames, Reverb 100 %, noise in, "
            + FigureTable::number (seconds, 0)
            + " s, median of the rounds), beside the classic room; and the same for silence once the room has "
              "fallen silent.",
        { "Room", "CPU s per s", "× classic", "Silent, CPU s per s", "Target" });
    // Manual time makes the library report what cost passes to SetIterationTime, and the fixed
    // iteration count makes each iteration one round of the medians.
    benchmark::RegisterBenchmark ("rooms/cost", cost, seconds)
        ->Iterations (settings.rounds (1, 5))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}
