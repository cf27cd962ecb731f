#include "resonance/OpenStrings.h"

#include <cmath>

namespace
{
// Strings outside these pitches are not made: below, no piano has them; above, the strings' rate could not
// hold their period smoothly.
constexpr double lowestString = 20.0;
constexpr double highestStringFraction = 0.38; // × the strings' rate

constexpr double rumbleCutoff = 20.0;
constexpr float snapLevel = 1.0e-12f;

constexpr int maxDownSamples (int factor) noexcept
{
    return OpenStrings::maxChunk / factor + 1;
}
} // namespace

OpenStrings::OpenStrings()
    : taps ((size_t) (numKeys * maxChunk), 0.0f),
      mono ((size_t) maxChunk, 0.0f),
      mixDown ((size_t) maxDownSamples (1), 0.0f),
      ownDown ((size_t) (numKeys * maxDownSamples (1)), 0.0f),
      ringing ((size_t) maxDownSamples (1), 0.0f)
{
    knockPosition.fill (-1);

    for (int distance = 0; distance <= knockReach; ++distance)
        knockSpread[(size_t) distance] = distance == 0 ? 0.0f : (float) std::exp (-distance / knockWidth);
}

void OpenStrings::setStrings (const std::array<std::optional<float>, numKeys>& centsFromEqualTemperament)
{
    tunings = centsFromEqualTemperament;
    designed = false;
}

double OpenStrings::getStringFrequency (int key) const noexcept
{
    return key >= 0 && key < numKeys && loops[(size_t) key].has_value() ? loops[(size_t) key]->frequency : 0.0;
}

void OpenStrings::designLoops() noexcept
{
    for (int key = 0; key < numKeys; ++key)
    {
        auto& loop = loops[(size_t) key];
        loop.reset();

        if (! tunings[(size_t) key].has_value())
            continue;

        // Times the tuning's ratio: exactly 1 for every key at the default tuning.
        const auto frequency =
            440.0 * std::pow (2.0, (key - 69) / 12.0 + *tunings[(size_t) key] / 1200.0) * keyRatios[(size_t) key];

        if (frequency >= lowestString && frequency <= highestStringFraction * stringRate)
            loop = designStringLoop (frequency, stringRate);
    }
}

void OpenStrings::prepare (double hostSampleRate)
{
    // Designing again would allocate and silence every string ringing.
    if (designed && juce::exactlyEqual (hostSampleRate, designedRate))
        return;

    factor = juce::jmax (1, (int) std::floor (hostSampleRate / lowestStringRate));
    stringRate = hostSampleRate / factor;

    designLoops();

    // Room for the lowest string any tuning may make, so that a retuning never allocates.
    bank.prepare (loops, maxDownSamples (factor), stringRate, (int) std::ceil (stringRate / lowestString) + 1);
    upsampler.prepare (factor);
    mixDecimator.prepare (factor, 1);
    ownDecimator.prepare (factor, numKeys);
    ownLive.fill (false);

    // A raised cosine, its peak at 1.
    knock.resize ((size_t) juce::jmax (1, juce::roundToInt (knockSeconds * stringRate)));
    for (size_t i = 0; i < knock.size(); ++i)
        knock[i] = (float) (0.5
                            - 0.5
                                * std::cos (juce::MathConstants<double>::twoPi * (double) (i + 1)
                                            / (double) (knock.size() + 1)));
    knockPosition.fill (-1);
    rumbleFilter = juce::IIRCoefficients::makeHighPass (stringRate, rumbleCutoff);
    rumbleState[0] = rumbleState[1] = 0.0f;

    dampers.fill ({ false, 0.0, true });
    dampersChanged = true;
    origin.reset();
    stopRunning();
    designed = true;
    designedRate = hostSampleRate;
}

void OpenStrings::retune (const std::array<double, numKeys>& ratios) noexcept
{
    keyRatios = ratios;

    if (stringRate <= 0.0)
        return;

    designLoops();
    bank.restring (loops);

    // The strings start again from silence at their new pitches, their dampers as they were.
    for (auto& damper : dampers)
        damper.moved = true;

    dampersChanged = true;
    rumbleState[0] = rumbleState[1] = 0.0f;
}

void OpenStrings::setDamper (int key, bool excited, double dampingDbPerSecond) noexcept
{
    if (key < 0 || key >= numKeys)
        return;

    auto& damper = dampers[(size_t) key];

    if (damper.excited == excited && juce::exactlyEqual (damper.dampingDbPerSecond, dampingDbPerSecond))
        return;

    damper = { excited, dampingDbPerSecond, true };
    dampersChanged = true;
}

void OpenStrings::applyDampers() noexcept
{
    for (int key = 0; key < numKeys; ++key)
    {
        auto& damper = dampers[(size_t) key];
        const auto& loop = loops[(size_t) key];

        if (! damper.moved || ! loop.has_value())
            continue;

        damper.moved = false;
        bank.setInputGain (key, damper.excited ? 0.5f * excitationLevel : 0.0f);
        bank.setLossGain (key, loop->lossGainWithDamping (damper.dampingDbPerSecond));
    }

    // A damper lifted takes only what sounds after it; and a key's own share cancels exactly only while its
    // filter has heard everything the sum's has, so both start afresh.
    forgetInput();
    dampersChanged = false;
}

bool OpenStrings::beginChunk (int numSamples, juce::int64 hostPosition) noexcept
{
    jassert (numSamples <= maxChunk);

    if (! origin.has_value())
        origin = hostPosition;

    if (dampersChanged)
        applyDampers();

    if (! bank.isAwake() && upsampler.isSilent() && juce::exactlyEqual (rumbleState[0], 0.0f)
        && juce::exactlyEqual (rumbleState[1], 0.0f))
    {
        // No string can hear a knock now.
        knockPosition.fill (-1);
        stopRunning();
        return false;
    }

    for (int key = 0; key < numKeys; ++key)
        tapped[(size_t) key] = false;

    chunkLength = juce::jmin (numSamples, maxChunk);
    chunkStart = hostPosition - *origin;
    running = true;
    return true;
}

float* OpenStrings::tapFor (int key) noexcept
{
    // Only a string that takes excitation needs its own key's share of it.
    if (! running || ! bank.hasString (key) || ! dampers[(size_t) key].excited)
        return nullptr;

    auto* tap = taps.data() + key * maxChunk;

    if (! tapped[(size_t) key])
    {
        std::fill_n (tap, chunkLength, 0.0f);
        tapped[(size_t) key] = true;
    }

    return tap;
}

void OpenStrings::strike (int key, float onsetLevel) noexcept
{
    if (key < 0 || key >= numKeys || knock.empty())
        return;

    // The ways down to the strings' rate take both channels added (twice their mean): the knock is as strong
    // against the mean of the channels.
    knockPosition[(size_t) key] = 0;
    knockStrength[(size_t) key] = 2.0f * knockLevel * onsetLevel;
}

void OpenStrings::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (! running || buffer.getNumChannels() == 0)
        return;

    jassert (numSamples == chunkLength);
    numSamples = juce::jmin (numSamples, chunkLength);

    const auto* left = buffer.getReadPointer (0, startSample);
    const auto* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1, startSample) : nullptr;

    // How much of its window lies before this chunk, and the window the chunk's first completed one is.
    const auto filledBefore = (int) (chunkStart % factor);
    const auto firstWindow = (chunkStart - filledBefore) / factor;

    // The voices' sum (twice their mean: the two channels added, or one doubled), taken down to the strings'
    // rate; the strings' input gain takes the factor of two back.
    for (int i = 0; i < numSamples; ++i)
        mono[(size_t) i] = right != nullptr ? left[i] + right[i] : left[i] + left[i];

    const auto numDown = mixDecimator.process (0, mono.data(), numSamples, filledBefore, mixDown.data());

    // Each open string's own key's share the same way, through the same filter, so that taking it away from
    // the sum is exact; a key whose voices stopped goes on taking zeros until its filter is empty.
    for (int key = 0; key < numKeys; ++key)
    {
        auto* down = ownDown.data() + key * maxDownSamples (1);
        auto& live = ownLive[(size_t) key];
        ownSignals[(size_t) key] = nullptr;

        if (tapped[(size_t) key])
        {
            ownDecimator.process (key, taps.data() + key * maxChunk, numSamples, filledBefore, down);
            live = true;
        }
        else
        {
            if (! live)
                continue;

            ownDecimator.process (key, nullptr, numSamples, filledBefore, down);
            live = ! ownDecimator.isSilent (key);
        }

        ownSignals[(size_t) key] = down;
    }

    addKnocks (numDown);

    std::fill_n (ringing.begin(), numDown, 0.0f);
    bank.process (mixDown.data(), ownSignals, ringing.data(), numDown, firstWindow);
    removeRumble (ringing.data(), numDown);

    // Back up to the host's rate, each window's result from the sample that completes it.
    auto* outLeft = buffer.getWritePointer (0, startSample);
    auto* outRight = right != nullptr ? buffer.getWritePointer (1, startSample) : nullptr;

    for (int i = 0, fill = filledBefore, next = 0; i < numSamples; ++i)
    {
        if (++fill == factor)
        {
            upsampler.push (ringing[(size_t) next++]);
            fill = 0;
        }

        const auto sound = upsampler.next (fill);
        outLeft[i] += sound;

        if (outRight != nullptr)
            outRight[i] += sound;
    }
}

void OpenStrings::addKnocks (int numDown) noexcept
{
    for (int key = 0; key < numKeys; ++key)
    {
        auto& at = knockPosition[(size_t) key];

        if (at < 0)
            continue;

        const auto length = juce::jmin (numDown, (int) knock.size() - at);

        // What a string takes is the sum less its own share: a knock is a share taken away with the
        // opposite sign, on every string near the key but its own.
        for (int string = juce::jmax (0, key - knockReach); string <= juce::jmin (numKeys - 1, key + knockReach);
             ++string)
        {
            if (string == key || ! bank.hasString (string) || ! dampers[(size_t) string].excited)
                continue;

            auto* down = ownDown.data() + string * maxDownSamples (1);

            if (ownSignals[(size_t) string] == nullptr)
            {
                std::fill_n (down, numDown, 0.0f);
                ownSignals[(size_t) string] = down;
            }

            const auto strength = knockStrength[(size_t) key] * knockSpread[(size_t) std::abs (string - key)];

            for (int j = 0; j < length; ++j)
                down[j] -= strength * knock[(size_t) (at + j)];
        }

        at += length;

        if (at >= (int) knock.size())
            at = -1;
    }
}

void OpenStrings::removeRumble (float* samples, int numSamples) noexcept
{
    const auto* c = rumbleFilter.coefficients;
    auto v1 = rumbleState[0], v2 = rumbleState[1];
    const auto snap = [] (float& x)
    {
        if (std::abs (x) < snapLevel)
            x = 0.0f;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = samples[i];
        auto out = c[0] * in + v1;
        snap (out);
        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        snap (v1);
        snap (v2);
        samples[i] = out;
    }

    rumbleState[0] = v1;
    rumbleState[1] = v2;
}

void OpenStrings::silence() noexcept
{
    bank.clear();
    upsampler.reset();
    rumbleState[0] = rumbleState[1] = 0.0f;
    stopRunning();

    // Nothing rings: the windows may start afresh from the next chunk, as after prepare.
    origin.reset();
}

void OpenStrings::stopRunning() noexcept
{
    running = false;
    forgetInput();
}

void OpenStrings::forgetInput() noexcept
{
    mixDecimator.clearAll();

    for (int key = 0; key < numKeys; ++key)
    {
        if (ownLive[(size_t) key])
            ownDecimator.clear (key);

        ownLive[(size_t) key] = false;
    }
}
