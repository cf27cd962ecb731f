#include "voices/RealtimeSynthesiser.h"
#include "voices/PooledSamplerVoice.h"

#include <algorithm>
#include <array>

void RealtimeSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    // The velocity as the host's MIDI sent it (1..127); the framework hands it on divided by 127.
    const auto midiVelocity = juce::roundToInt (velocity * 127.0f);
    const juce::ScopedLock sl (lock);

    for (auto* sound : sounds)
    {
        if (! sound->appliesToNote (midiNoteNumber) || ! sound->appliesToChannel (midiChannel))
            continue;

        if (auto* pooled = dynamic_cast<const PooledSamplerSound*> (sound);
            pooled != nullptr && ! pooled->appliesToVelocity (midiVelocity))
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
