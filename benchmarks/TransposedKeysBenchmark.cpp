/*
 * Measures how playing a sample away from its own pitch changes its sound and what it costs. One
 * benchmark plays each transposed key through the framework's sampler and through the engine, then
 * compares the level of its high partials with a reference computed straight from the recording.
 * The other times eight voices at four reading steps. Both write their figures to FigureTable,
 * whose sections are defined at registration, before the benchmarks run.
 */
#include "Benchmarks.h"
#include "Clocks.h"
#include "Fatal.h"
#include "FigureTable.h"
#include "ShippedBank.h"
#include "Spectrum.h"
#include "Statistics.h"

#include "voices/SampleEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
const std::string section = "Transposed keys";
// Selects the regions and also strikes the notes, so the layer written to the bank is the layer
// that is played.
constexpr int velocity = 100;
constexpr int block = 512;

// The played note and the reference are both cut with these bounds, so they cover the same stretch
// and have the same length.
constexpr double fromSeconds = 0.1, toSeconds = 1.1;

// A note of one key from 0.1 s to 1.1 s after it is struck, the left channel.
std::vector<float> note (juce::Synthesiser& synth, int key, double rate)
{
    // At 48 kHz this is 52800 frames. The first 4800 are dropped at the end, which leaves 48000.
    const auto total = (int) (toSeconds * rate);
    juce::AudioBuffer<float> out (2, total);
    out.clear();
    synth.noteOn (1, key, velocity / 127.0f);

    // Rendered in blocks as a host would; the last is cut to what remains, 64 frames at 48 kHz
    // after 103 full blocks.
    for (int pos = 0; pos < total; pos += block)
        synth.renderNextBlock (out, {}, pos, std::min (block, total - pos));

    // Channel 0 means every channel, and without a tail the voices stop at once, so nothing of
    // this key rings into the next one played on the same synthesiser.
    synth.allNotesOff (0, false);
    const auto* left = out.getReadPointer (0, (int) (fromSeconds * rate));
    return { left, left + total - (int) (fromSeconds * rate) };
}

// The same stretch of the recording, resampled to the key's pitch at the host's rate in double precision
// through a long Kaiser-windowed sinc (80 dB more than the band needs): the reference.
std::vector<float> idealNote (const juce::AudioBuffer<float>& recording, double ratio, double rate)
{
    // Zero crossings of the sinc kept on each side of the centre.
    constexpr int half = 48;
    constexpr double beta = 16.0;
    // Reading faster than one frame per sample would fold the top of the recording back into the
    // band, so the filter narrows with the ratio: 0.5 for an octave up at equal rates, and 1
    // whenever the ratio is 1 or less.
    const auto cutoff = std::min (1.0, 1.0 / ratio);
    // The modified Bessel function of order zero by its power series: root holds (x/2)^k / k! and
    // each term is its square.
    const auto i0 = [] (double x)
    {
        double sum = 0.0, root = 1.0;
        for (int k = 0; k < 80; ++k)
        {
            sum += root * root;
            root *= x / 2.0 / (k + 1);
        }
        return sum;
    };

    // A narrower filter is a longer one in recording frames: 48 on each side at cutoff 1, 96 at
    // cutoff 0.5.
    const auto reach = (int) std::ceil (half / cutoff);

    // The window tabulated finely enough that reading it linearly errs by under 1e-9.
    constexpr int perUnit = 4096;
    // Depends on constants alone, so it is built once and kept for later calls. The two spare
    // entries give the interpolation a right-hand neighbour at the edge, and the clamp on r keeps
    // the square root's argument from going negative there.
    static const auto window = [&]
    {
        std::vector<double> w ((size_t) (half * perUnit + 2));
        for (size_t i = 0; i < w.size(); ++i)
        {
            const auto r = std::min (1.0, (double) i / perUnit / half);
            w[i] = i0 (beta * std::sqrt (1.0 - r * r)) / i0 (beta);
        }
        return w;
    }();

    const auto first = (int) (fromSeconds * rate), count = (int) ((toSeconds - fromSeconds) * rate);
    std::vector<float> y ((size_t) count);

    for (int n = 0; n < count; ++n)
    {
        // Computed afresh from n rather than accumulated, so rounding does not build up over the
        // note. It assumes that the synthesiser starts at the recording's first frame.
        const auto position = (first + n) * ratio;
        const auto centre = (int) position;
        double sum = 0.0;

        for (int k = centre - reach; k <= centre + reach; ++k)
        {
            // Frames outside the recording count as silence.
            if (k < 0 || k >= recording.getNumSamples())
                continue;

            // The distance in zero crossings of the narrowed sinc, which is also the unit the
            // window is tabulated in.
            const auto t = (position - k) * cutoff;
            const auto at = std::abs (t) * perUnit;
            const auto i = (size_t) at;
            // The reach is rounded up, so the outermost frames can lie past the window; skipping
            // them also keeps the read of window[i + 1] in bounds.
            if (i + 1 >= window.size())
                continue;

            const auto x = juce::MathConstants<double>::pi * t;
            const auto sinc = std::abs (x) < 1.0e-12 ? 1.0 : std::sin (x) / x;
            const auto w = window[i] + (window[i + 1] - window[i]) * (at - (double) i);
            // A sinc stretched by 1 / cutoff sums to about 1 / cutoff; multiplying by the cutoff
            // brings the gain back to one.
            sum += recording.getSample (0, k) * cutoff * sinc * w;
        }

        y[(size_t) n] = (float) sum;
    }

    return y;
}

// How loud a note's partials between 4 and 12 kHz are against the reference's, at equal loudness (each
// against its own energy from 100 Hz to 2 kHz), dB: the partials are the reference's spectral peaks in
// that band (within 60 dB of its strongest), each taken with the bins beside it; images and aliases
// falling between them do not count.
double highPartialsAgainst (const std::vector<float>& x, const std::vector<float>& reference, double rate)
{
    // The smallest power of two that holds the note: 65536 for one second at either 48 or 44.1
    // kHz.
    int fftSize = 1;
    while (fftSize < (int) x.size())
        fftSize <<= 1;

    const auto ours = spectrum::magnitudes (x.data(), (int) x.size(), fftSize);
    const auto ideal = spectrum::magnitudes (reference.data(), (int) reference.size(), fftSize);
    const auto binOf = [&] (double hz) { return (size_t) (hz * fftSize / rate); };

    // The tiny starting values keep the ratios and the logarithm finite when a band is silent.
    double lowOurs = 1.0e-30, lowIdeal = 1.0e-30, highOurs = 1.0e-30, highIdeal = 1.0e-30, strongest = 0.0;

    for (auto bin = binOf (100.0); bin <= binOf (2000.0); ++bin)
    {
        lowOurs += ours[bin] * ours[bin];
        lowIdeal += ideal[bin] * ideal[bin];
    }

    for (auto bin = binOf (4000.0); bin <= binOf (12000.0); ++bin)
        strongest = std::max (strongest, ideal[bin]);

    for (auto bin = binOf (4000.0); bin <= binOf (12000.0); ++bin)
    {
        // Peaks are chosen from the reference alone, so both sums take the same bins and a partial
        // missing from the played note counts as lost level. The factor 1.0e-3 is 60 dB in
        // magnitude.
        if (ideal[bin] < strongest * 1.0e-3 || ideal[bin] < ideal[bin - 1] || ideal[bin] < ideal[bin + 1])
            continue;

        for (auto near = bin - 2; near <= bin + 2; ++near)
        {
            highOurs += ours[near] * ours[near];
            highIdeal += ideal[near] * ideal[near];
        }
    }

    // Dividing by the low band cancels any overall gain. Equal balance gives 0 dB, and half the
    // high energy gives about -3 dB, so negative means duller than the reference.
    return 10.0 * std::log10 ((highOurs / lowOurs) / (highIdeal / lowIdeal));
}

struct Spread
{
    // In dB. worst is the lowest difference, that of the dullest key, not the largest in size.
    double mean = 0.0, worst = 0.0;
};

// Over every key the bank plays from another key's recording: how far its high partials lie from the
// reference's, averaged, and the farthest.
Spread againstReference (juce::Synthesiser& synth, const ShippedBank& bank, const std::vector<size_t>& regions,
                         double rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Spread spread;
    int count = 0;

    for (const auto index : regions)
    {
        const auto& region = bank.regions[index];
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (region.sampleFile));
        requireThat (reader != nullptr, "cannot open a shipped sample");
        juce::AudioBuffer<float> recording (
            1, (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (3.0 * reader->sampleRate)));
        // Takes the left channel only, to match the channel that note returns.
        reader->read (&recording, 0, recording.getNumSamples(), 0, true, false);

        for (int key = region.lowKey; key <= region.highKey; ++key)
        {
            // The root key is not transposed, so it would only dilute the average.
            if (key == region.rootKey)
                continue;

            // Recording frames per output sample. One semitone up from a 48 kHz recording is about
            // 1.059 at a 48 kHz host and 1.153 at 44.1 kHz.
            const auto ratio = std::exp2 ((key - region.rootKey) / 12.0) * reader->sampleRate / rate;
            const auto difference =
                highPartialsAgainst (note (synth, key, rate), idealNote (recording, ratio, rate), rate);
            spread.mean += difference;
            // The first key seeds worst; starting from zero would hide the result if every key
            // came out brighter than the reference.
            spread.worst = count == 0 ? difference : std::min (spread.worst, difference);
            ++count;
        }
    }

    // With no transposed key at all, the mean stays zero instead of dividing by zero.
    spread.mean /= std::max (1, count);
    return spread;
}

void transposedKeys (benchmark::State& state, bool quick)
{
    const auto& bank = ShippedBank::get();
    auto regions = bank.regionsForVelocity (velocity);

    // The quick run proves the measurement works on two of the recordings.
    if (quick)
        regions.resize (std::min<size_t> (regions.size(), 2));
    // The engine loads its bank from a file, so the chosen regions are written out as one; both
    // synthesisers then play the same regions.
    const auto bankFile = ShippedBank::getSession().getChildFile ("transposed-bank/KALDRO5.sfz");
    bank.writeBankOf (regions, bankFile);

    for (auto _ : state)
    {
        // At 48 kHz a 48 kHz recording is only transposed; at 44.1 kHz the rate conversion adds to
        // the step.
        for (const auto rate : { 48000.0, 44100.0 })
        {
            // Before: the framework's voice, reading between frames along a straight line, as ours did.
            juce::Synthesiser framework;
            framework.setCurrentPlaybackSampleRate (rate);
            // The synthesiser takes ownership of the voices.
            for (int i = 0; i < 4; ++i)
                framework.addVoice (new juce::SamplerVoice());
            for (const auto& sound : bank.makeFrameworkSounds (regions))
                framework.addSound (sound);

            SampleEngine engine;
            engine.openStrings = false;
            engine.setRendersOffline (true);
            requireThat (engine.loadBank (bankFile), "the transposed keys' bank did not load");
            engine.sampleRate = rate;
            engine.synth.setCurrentPlaybackSampleRate (rate);

            const auto before = againstReference (framework, bank, regions, rate);
            const auto after = againstReference (engine.synth, bank, regions, rate);
            const auto row = FigureTable::number (rate / 1000.0, 1) + " kHz";

            // The cells follow the column order given when the section is defined.
            FigureTable::setRow (section, row,
                                 { row, FigureTable::number (before.mean, 2), FigureTable::number (after.mean, 2),
                                   FigureTable::number (before.worst, 2), FigureTable::number (after.worst, 2) });
        }

        // Manual timing needs a time for each iteration. This constant only satisfies it; the
        // results are in the table.
        state.SetIterationTime (1.0);
    }
}

const std::string stepSection = "Voice steps";

// What one voice costs the audio thread at a step: eight voices of one 48 kHz noise sample held whole,
// each key at a step of its own (a semitone up; 192 kHz played two octaves up at 44.1 kHz; three and four
// octaves up), thread CPU per voice and output sample.
void voiceSteps (benchmark::State& state, bool quick)
{
    constexpr double sampleRate = 48000.0;
    // Root 48 leaves room for the largest step: four octaves up is key 96.
    constexpr int voices = 8, rootKey = 48;
    // At step 16 a render reads 4 s of the sample, and the noise below lasts 4.25 s, so no voice
    // runs out while being timed.
    constexpr double renderSeconds = 0.25;

    const auto folder = ShippedBank::getSession().getChildFile ("voice-steps");
    folder.createDirectory();
    const auto bankFile = folder.getChildFile ("steps.sfz");

    {
        // Long enough for every voice to play a whole render at four octaves up.
        juce::AudioBuffer<float> noise (1, (int) (renderSeconds * 17.0 * sampleRate));
        // A fixed seed gives the same noise on every run.
        juce::Random random (3);
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (0, i, random.nextFloat() - 0.5f);

        const auto file = folder.getChildFile ("noise.wav");
        // An output stream on an existing file appends to it, so an earlier file has to go first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer takes over the stream and completes the file when it is destroyed at the end
        // of this scope, before any engine loads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), sampleRate, 1, 24, {}, 0));
        requireThat (writer != nullptr && writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()),
                     "cannot write the voice steps' sample");
        bankFile.replaceWithText (
            "<region> sample=noise.wav lokey=0 hikey=127 pitch_keycenter=" + juce::String (rootKey) + "\n");
    }

    struct Step
    {
        const char* name;
        int semitones;
        double hostRate;
    };

    // The second step lowers the host rate to about 44138 Hz, so that two octaves, a ratio of 4,
    // become 4.35.
    const Step steps[] = { { "1.06", 1, sampleRate },
                           { "4.35", 24, sampleRate * 4.0 / 4.35 },
                           { "8", 36, sampleRate },
                           { "16", 48, sampleRate } };

    for (auto _ : state)
    {
        for (const auto& step : steps)
        {
            SampleEngine engine;
            engine.openStrings = false;
            engine.headSeconds = DecodedSample::wholeFile;
            requireThat (engine.loadBank (bankFile), "the voice steps' bank did not load");
            engine.sampleRate = step.hostRate;
            engine.synth.setCurrentPlaybackSampleRate (step.hostRate);

            const auto total = (int) (renderSeconds * step.hostRate);
            juce::AudioBuffer<float> out (2, block);
            std::vector<double> perVoiceSample;

            for (int round = 0; round < (quick ? 1 : 15); ++round)
            {
                // One channel per voice, because striking the same key again on one channel would
                // stop the note already sounding there.
                for (int channel = 1; channel <= voices; ++channel)
                    engine.synth.noteOn (channel, rootKey + step.semitones, 1.0f);

                // Started after the strikes, so only rendering and clearing the block are timed.
                const auto started = threadCpuSeconds();

                for (int pos = 0; pos < total; pos += block)
                {
                    // Rendering adds to the buffer, so without this the blocks would pile up on
                    // one another.
                    out.clear();
                    engine.synth.renderNextBlock (out, {}, 0, std::min (block, total - pos));
                }

                // Nanoseconds per voice and output sample: at 48 kHz a round is 8 x 12000 = 96000
                // of them, so 1 ms of CPU gives about 10.4.
                perVoiceSample.push_back ((threadCpuSeconds() - started) * 1.0e9 / (voices * (double) total));
                engine.synth.allNotesOff (0, false);
            }

            // The step actually played, worked out from the pitch and both rates; the name serves
            // only as the row's key.
            const auto ratio = std::exp2 (step.semitones / 12.0) * sampleRate / step.hostRate;
            FigureTable::setRow (stepSection, step.name,
                                 { FigureTable::number (ratio, 3), FigureTable::number (median (perVoiceSample), 1) });
        }

        state.SetIterationTime (1.0);
    }
}
} // namespace

void registerTransposedKeyBenchmarks (const BenchmarkSettings& settings)
{
    FigureTable::defineSection (
        section,
        "How bright the shipped piano's keys between its recorded ones come out: for each key played from "
        "another key's recording (velocity 100, the left channel 0.1 to 1.1 s after the strike), the level of "
        "its partials between 4 and 12 kHz at equal loudness, against the same stretch of its recording "
        "resampled to its pitch in double precision; averaged over the keys, and the dullest. Before: read "
        "between frames along a straight line, as the framework's voice does; after: the band-limited kernel. "
        "Offline, with the host at each rate; the recordings are 48 kHz.",
        { "Host rate", "Mean before, dB", "Mean after, dB", "Dullest before, dB", "Dullest after, dB" });

    // One iteration is enough, since the body covers both host rates and every key itself.
    benchmark::RegisterBenchmark ("resampling/transposed-keys", transposedKeys, settings.quick)
        ->Iterations (1)
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);

    FigureTable::defineSection (
        stepSection,
        "What a voice costs at a step (frames of its sample per output sample): eight voices of one 48 kHz "
        "sample held whole, thread CPU per voice and output sample, the median of the rounds.",
        { "Step", "ns per voice-sample" });

    benchmark::RegisterBenchmark ("resampling/voice-steps", voiceSteps, settings.quick)
        ->Iterations (1)
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}
