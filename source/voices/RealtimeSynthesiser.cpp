#include "voices/RealtimeSynthesiser.h"
#include "voices/PooledSamplerVoice.h"

#include <algorithm>
#include <array>

namespace
{
int toMidiVelocity (float velocity)
{
    // The velocity as the host's MIDI sent it (1..127); the framework hands it on divided by 127.
    return juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
}
} // namespace

RealtimeSynthesiser::Note& RealtimeSynthesiser::noteAt (int midiChannel, int midiNoteNumber) noexcept
{
    return notes[(size_t) juce::jlimit (1, numChannels, midiChannel) - 1]
                [(size_t) juce::jlimit (0, 127, midiNoteNumber)];
}

void RealtimeSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const auto midiVelocity = toMidiVelocity (velocity);
    const juce::ScopedLock sl (lock);

    // Struck again while a pedal held it: the strings were never damped, so the earlier note makes no
    // release sound.
    noteAt (midiChannel, midiNoteNumber) = { samplesRendered, juce::jmax (1, midiVelocity), true, false };

    for (auto* sound : sounds)
    {
        if (! sound->appliesToNote (midiNoteNumber) || ! sound->appliesToChannel (midiChannel))
            continue;

        if (auto* pooled = dynamic_cast<const PooledSamplerSound*> (sound);
            pooled != nullptr && (pooled->triggersOnRelease() || ! pooled->appliesToVelocity (midiVelocity)))
            continue;

        // From here on as the framework does it: a note still ringing (held by a pedal) is stopped first.
        for (auto* voice : voices)
            if (voice->getCurrentlyPlayingNote() == midiNoteNumber && voice->isPlayingChannel (midiChannel))
                stopVoice (voice, 1.0f, true);

        auto* voice = findFreeVoice (sound, midiChannel, midiNoteNumber, isNoteStealingEnabled());

        // A voice taken over from a sounding note lets that note fade out instead of cutting it (a click).
        if (auto* pooled = dynamic_cast<PooledSamplerVoice*> (voice); pooled != nullptr && pooled->isVoiceActive())
            pooled->handOver();

        startVoice (voice, sound, midiChannel, midiNoteNumber, velocity);
    }
}

void RealtimeSynthesiser::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::noteOff (midiChannel, midiNoteNumber, velocity, allowTailOff);

    auto& note = noteAt (midiChannel, midiNoteNumber);

    if (note.velocity == 0)
        return;

    note.keyDown = false;
    releaseNotesNoLongerHeld (midiChannel);
}

void RealtimeSynthesiser::handleSustainPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::handleSustainPedal (midiChannel, isDown);

    if (midiChannel < 1 || midiChannel > numChannels)
        return;

    sustainDown[(size_t) midiChannel - 1] = isDown;
    releaseNotesNoLongerHeld (midiChannel);
}

void RealtimeSynthesiser::handleSostenutoPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::handleSostenutoPedal (midiChannel, isDown);

    if (midiChannel < 1 || midiChannel > numChannels)
        return;

    // As the framework holds voices: the pedal catches the notes whose keys are down as it goes down.
    for (auto& note : notes[(size_t) midiChannel - 1])
        note.heldBySostenuto = isDown && note.velocity > 0 && note.keyDown;

    releaseNotesNoLongerHeld (midiChannel);
}

void RealtimeSynthesiser::allNotesOff (int midiChannel, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::allNotesOff (midiChannel, allowTailOff);

    // The framework stops every voice for channel 0, but only the voices playing a channel otherwise,
    // which release sounds never are.
    if (midiChannel > 0)
        for (auto* voice : voices)
            if (auto* pooled = dynamic_cast<PooledSamplerVoice*> (voice);
                pooled != nullptr && pooled->getReleaseChannel() == midiChannel)
                stopVoice (voice, 1.0f, allowTailOff);

    // The framework lets go of every channel's sustain pedal here.
    sustainDown.fill (false);

    for (int channel = 1; channel <= numChannels; ++channel)
        if (midiChannel <= 0 || channel == midiChannel)
            notes[(size_t) channel - 1].fill ({});
}

void RealtimeSynthesiser::releaseNotesNoLongerHeld (int midiChannel)
{
    if (midiChannel < 1 || midiChannel > numChannels || sustainDown[(size_t) midiChannel - 1])
        return;

    for (int key = 0; key < 128; ++key)
    {
        auto& note = noteAt (midiChannel, key);

        if (note.velocity > 0 && ! note.keyDown && ! note.heldBySostenuto)
        {
            startReleaseSounds (midiChannel, key);
            note = {};
        }
    }
}

void RealtimeSynthesiser::startReleaseSounds (int midiChannel, int midiNoteNumber)
{
    const auto& note = noteAt (midiChannel, midiNoteNumber);
    const auto rate = getSampleRate();
    const auto heldSeconds = rate > 0.0 ? (double) (samplesRendered - note.startSample) / rate : 0.0;

    for (auto* sound : sounds)
    {
        auto* pooled = dynamic_cast<const PooledSamplerSound*> (sound);

        if (pooled == nullptr || ! pooled->triggersOnRelease() || ! pooled->appliesToVelocity (note.velocity)
            || ! sound->appliesToNote (midiNoteNumber) || ! sound->appliesToChannel (midiChannel))
            continue;

        const auto gain = pooled->getReleaseGain (heldSeconds);

        if (gain < quietestReleaseGain)
            continue;

        auto* voice = findFreeVoice (sound, midiChannel, midiNoteNumber, isNoteStealingEnabled());

        if (voice == nullptr)
            continue;

        auto* pooledVoice = dynamic_cast<PooledSamplerVoice*> (voice);

        if (pooledVoice != nullptr && pooledVoice->isVoiceActive())
            pooledVoice->handOver();

        startVoice (voice, sound, midiChannel, midiNoteNumber, (float) note.velocity / 127.0f);

        if (pooledVoice != nullptr)
            pooledVoice->playAsReleaseSound (midiChannel, gain);
    }
}

void RealtimeSynthesiser::renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples)
{
    juce::Synthesiser::renderVoices (outputAudio, startSample, numSamples);
    samplesRendered += numSamples;
}

juce::SynthesiserVoice* RealtimeSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                                               int midiNoteNumber) const
{
    if (voices.size() > maxStealCandidates)
        return juce::Synthesiser::findVoiceToSteal (soundToPlay, midiChannel, midiNoteNumber);

    // Oldest first. Stealing only happens when every voice that can play the sound is busy, and every busy
    // voice has its own start count, so this order is total and matches the framework's.
    std::array<juce::SynthesiserVoice*, maxStealCandidates> candidates {};
    int numCandidates = 0;

    // The lowest and highest notes still held are protected (released notes are not).
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (soundToPlay))
            continue;

        candidates[(size_t) numCandidates++] = voice;

        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();

            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;

            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    const auto first = candidates.begin();
    const auto last = candidates.begin() + numCandidates;
    std::sort (first, last,
               [] (const juce::SynthesiserVoice* a, const juce::SynthesiserVoice* b)
               { return a->wasStartedBefore (*b); });

    // With a single held note there is nothing to protect but the bass.
    if (top == low)
        top = nullptr;

    const auto unprotected = [low, top] (const juce::SynthesiserVoice* v) { return v != low && v != top; };

    for (auto it = first; it != last; ++it)
        if ((*it)->getCurrentlyPlayingNote() == midiNoteNumber)
            return *it;

    for (auto it = first; it != last; ++it)
        if (unprotected (*it) && (*it)->isPlayingButReleased())
            return *it;

    for (auto it = first; it != last; ++it)
        if (unprotected (*it) && ! (*it)->isKeyDown())
            return *it;

    for (auto it = first; it != last; ++it)
        if (unprotected (*it))
            return *it;

    return top != nullptr ? top : low;
}
