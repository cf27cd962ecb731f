#include "voices/RealtimeSynthesiser.h"
#include "voices/PooledSamplerVoice.h"
#include "voices/SustainPedal.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr int sustainController = 64, sostenutoController = 66, softController = 67, resetAllControllers = 121;

// Rounds because the division by 127 and back can land just under the whole number, and truncating
// would then pick the velocity below. 64 arrives as about 0.5039 and comes back as 64. A velocity
// of 0 stays 0 here, so noteOn raises it to 1 where 0 would mean "no note".
int toMidiVelocity (float velocity)
{
    // The velocity as the host's MIDI sent it (1..127); the framework hands it on divided by 127.
    return juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
}

PooledSamplerVoice* pooled (juce::SynthesiserVoice* voice) noexcept
{
    return dynamic_cast<PooledSamplerVoice*> (voice);
}
} // namespace

// Null for anything outside 1..16. The pedal setters then do nothing, and the note handlers carry
// on as if no pedal were down.
RealtimeSynthesiser::Channel* RealtimeSynthesiser::channelAt (int midiChannel) noexcept
{
    return midiChannel >= 1 && midiChannel <= numChannels ? &channels[(size_t) midiChannel - 1] : nullptr;
}

// Clamps instead of failing, so the reference always lies inside the table: channel 0 shares the
// entries of channel 1, and note 130 those of note 127. Note-on and note-off both come through
// here, so they meet at the same entry.
RealtimeSynthesiser::Note& RealtimeSynthesiser::noteAt (int midiChannel, int midiNoteNumber) noexcept
{
    return channels[(size_t) juce::jlimit (1, numChannels, midiChannel) - 1]
        .notes[(size_t) juce::jlimit (0, 127, midiNoteNumber)];
}

//==============================================================================
void RealtimeSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (lock);

    const auto* channel = channelAt (midiChannel);
    const auto soft = channel != nullptr && channel->soft;

    // The touch first: the layer, the gain, the release sounds, the soft pedal and the strings' knock all
    // follow from the velocity it gives. A velocity it leaves as it is stays exactly the host's.
    const auto received = toMidiVelocity (velocity);
    const auto played = touch.play (received);

    // Rounded below as the sounds round it for their gains, so the layer and the gain always agree.
    if (! juce::exactlyEqual (played, (float) received))
        velocity = played * (1.0f / 127.0f);

    const auto struck = toMidiVelocity (velocity);

    // Under the soft pedal: a lower velocity's layer and gain, with part of the level brought back.
    auto midiVelocity = struck;
    auto gain = 1.0f;

    if (soft)
    {
        midiVelocity = juce::jmax (1, juce::roundToInt (struck * softVelocityFactor));
        velocity = (float) midiVelocity / 127.0f;
        gain = softGain (midiChannel, midiNoteNumber, juce::jmax (1, struck), midiVelocity);
    }

    // Struck again while a pedal held it: the strings were never damped, so the earlier note makes no
    // release sound. The sostenuto pedal that caught the key keeps holding its damper.
    auto& note = noteAt (midiChannel, midiNoteNumber);
    const auto caught = channel != nullptr && channel->sostenuto && note.velocity > 0 && note.caught;
    note = { samplesRendered, juce::jmax (1, midiVelocity), true, caught };
    dampersMoved = true;
    float onset = 0.0f;

    const auto lifted = channel != nullptr && sustainpedal::liftsDampers (channel->sustain);

    for (auto* sound : sounds)
    {
        if (! sound->appliesToNote (midiNoteNumber) || ! sound->appliesToChannel (midiChannel))
            continue;

        if (auto* pooledSound = dynamic_cast<const PooledSamplerSound*> (sound); pooledSound != nullptr
            && (pooledSound->triggersOnRelease() || ! pooledSound->appliesToVelocity (midiVelocity)))
            continue;

        // From here on as the framework does it: a note still ringing (held by a pedal) is stopped first.
        for (auto* voice : voices)
            if (voice->getCurrentlyPlayingNote() == midiNoteNumber && voice->isPlayingChannel (midiChannel))
                stopVoice (voice, 1.0f, true);

        auto* voice = findFreeVoice (sound, midiChannel, midiNoteNumber, isNoteStealingEnabled());
        auto* pooledVoice = pooled (voice);

        // A voice taken over from a sounding note lets that note fade out instead of cutting it (a click).
        if (pooledVoice != nullptr && pooledVoice->isVoiceActive())
            pooledVoice->handOver();

        startVoice (voice, sound, midiChannel, midiNoteNumber, velocity);

        if (voice != nullptr)
        {
            voice->setSustainPedalDown (lifted);
            voice->setSostenutoPedalDown (caught);
        }

        if (pooledVoice != nullptr && soft)
            pooledVoice->scaleGain (gain);

        // The key's knock on the strings near it: as strong as the note starts.
        // (None from a voice that plays nothing, such as a key the tuning leaves unmapped.)
        if (auto* pooledSound = dynamic_cast<const PooledSamplerSound*> (sound);
            pooledSound != nullptr && pooledVoice != nullptr && pooledVoice->getPitchRatio() > 0.0)
            onset += pooledSound->getGainForVelocity (velocity) * gain
                * pooledSound->getOnsetLevel (PooledSamplerSound::onsetSeconds * getSampleRate()
                                              * pooledVoice->getPitchRatio());
    }

    strings.strike (midiNoteNumber, onset);
}

void RealtimeSynthesiser::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);

    const auto* channel = channelAt (midiChannel);
    const auto sustain = channel != nullptr ? channel->sustain : 0;

    // The framework's, the sustain pedal's position deciding how a held note decays.
    for (auto* voice : voices)
    {
        if (voice->getCurrentlyPlayingNote() != midiNoteNumber || ! voice->isPlayingChannel (midiChannel))
            continue;

        auto* sound = voice->getCurrentlyPlayingSound().get();

        if (sound == nullptr || ! sound->appliesToNote (midiNoteNumber) || ! sound->appliesToChannel (midiChannel))
            continue;

        // Must come before the pedal test and followSustain, which leaves a voice alone while its
        // key still counts as down.
        voice->setKeyDown (false);

        if (! (voice->isSustainPedalDown() || voice->isSostenutoPedalDown()))
            stopVoice (voice, velocity, allowTailOff);
        else
            followSustain (voice, sustain);
    }

    auto& note = noteAt (midiChannel, midiNoteNumber);

    // An empty entry means the note has already ended, for instance through allNotesOff, so a late
    // note-off starts no release sounds.
    if (note.velocity == 0)
        return;

    note.keyDown = false;
    dampersMoved = true;
    // Run after the voices are stopped, so that a release sound needing a voice can take one that
    // is already fading. With the sustain pedal up and the note not caught, the scan finds this
    // key; otherwise the entry stays until the pedal that holds it lets go.
    releaseNotesNoLongerHeld (midiChannel);
}

//==============================================================================
void RealtimeSynthesiser::handleController (int midiChannel, int controllerNumber, int controllerValue)
{
    switch (controllerNumber)
    {
        case sustainController: setSustain (midiChannel, controllerValue); break;
        case sostenutoController: setSostenuto (midiChannel, controllerValue >= 64); break;
        case softController: handleSoftPedal (midiChannel, controllerValue >= 64); break;
        case resetAllControllers:
            // As the pedals' own messages would lift them.
            setSustain (midiChannel, 0);
            setSostenuto (midiChannel, false);
            handleSoftPedal (midiChannel, false);
            break;
        default: juce::Synthesiser::handleController (midiChannel, controllerNumber, controllerValue); return;
    }

    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->controllerMoved (controllerNumber, controllerValue);
}

void RealtimeSynthesiser::handleSustainPedal (int midiChannel, bool isDown)
{
    setSustain (midiChannel, isDown ? 127 : 0);
}

void RealtimeSynthesiser::handleSostenutoPedal (int midiChannel, bool isDown)
{
    setSostenuto (midiChannel, isDown);
}

void RealtimeSynthesiser::handleSoftPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);

    if (auto* channel = channelAt (midiChannel))
        channel->soft = isDown;
}

void RealtimeSynthesiser::setSustain (int midiChannel, int position)
{
    const juce::ScopedLock sl (lock);
    auto* channel = channelAt (midiChannel);

    if (channel == nullptr || channel->sustain == position)
        return;

    const auto wasLifted = sustainpedal::liftsDampers (channel->sustain);
    const auto lifted = sustainpedal::liftsDampers (position);
    channel->sustain = position;
    dampersMoved = true;

    for (auto* voice : voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        // As the framework's pedal going down and up, at the dampers' first and last touch: it holds every
        // damper that is up then, a key's or one the sostenuto pedal holds.
        if (lifted && ! wasLifted && (voice->isKeyDown() || voice->isSostenutoPedalDown()))
            voice->setSustainPedalDown (true);

        if (! lifted && wasLifted)
        {
            voice->setSustainPedalDown (false);

            if (! (voice->isKeyDown() || voice->isSostenutoPedalDown()))
                stopVoice (voice, 1.0f, true);
        }

        if (lifted)
            followSustain (voice, position);
    }

    // A note the half pedal has already silenced makes no release sound when the dampers land.
    if (! lifted)
        releaseNotesNoLongerHeld (midiChannel, true);
}

void RealtimeSynthesiser::setSostenuto (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    auto* channel = channelAt (midiChannel);

    if (channel == nullptr || channel->sostenuto == isDown)
        return;

    channel->sostenuto = isDown;
    dampersMoved = true;

    for (auto* voice : voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        const auto held = voice->isKeyDown() || voice->isSustainPedalDown();

        // It catches the dampers that are up as it goes down: the keys down, and the notes the sustain
        // pedal holds; and holds them clear of their strings.
        if (isDown && held)
        {
            voice->setSostenutoPedalDown (true);

            if (auto* p = pooled (voice))
                p->setDamping (0.0);
        }
        else if (! isDown && voice->isSostenutoPedalDown())
        {
            voice->setSostenutoPedalDown (false);

            if (! held)
                stopVoice (voice, 1.0f, true);
            else
                followSustain (voice, channel->sustain);
        }
    }

    // Every note the table holds has its damper up: its key is down, or the sustain pedal holds it; the
    // pedal catches those still sounding (a half pedal may have silenced some).
    for (int key = 0; key < 128; ++key)
    {
        auto& note = channel->notes[(size_t) key];
        note.caught = isDown && note.velocity > 0 && (note.keyDown || isSounding (midiChannel, key));
    }

    if (! isDown)
        releaseNotesNoLongerHeld (midiChannel);
}

// Acts only on a voice that the sustain pedal alone holds. A key or the sostenuto pedal keeps the
// damper fully clear whatever the position, so those voices are left as they are.
void RealtimeSynthesiser::followSustain (juce::SynthesiserVoice* voice, int position) noexcept
{
    auto* p = pooled (voice);

    if (p == nullptr || voice->isKeyDown() || voice->isSostenutoPedalDown() || ! voice->isSustainPedalDown())
        return;

    p->setDamping (sustainpedal::liftsDampers (position) ? sustainpedal::dampingDbPerSecond (position) : 0.0);
}

//==============================================================================
void RealtimeSynthesiser::allNotesOff (int midiChannel, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::allNotesOff (midiChannel, allowTailOff);

    // The framework stops every voice for channel 0, but only the voices playing a channel otherwise,
    // which release sounds never are.
    if (midiChannel > 0)
        for (auto* voice : voices)
            if (auto* p = pooled (voice); p != nullptr && p->getReleaseChannel() == midiChannel)
                stopVoice (voice, 1.0f, allowTailOff);

    // Clearing the table without going through releaseNotesNoLongerHeld is what keeps release
    // sounds from following: a later note-off or pedal change finds no entry to end.
    for (int channel = 1; channel <= numChannels; ++channel)
    {
        if (midiChannel > 0 && channel != midiChannel)
            continue;

        auto& state = channels[(size_t) channel - 1];
        state.notes.fill ({});
        state.sustain = 0;
        state.sostenuto = false;
        state.soft = false;
    }

    dampersMoved = true;

    if (midiChannel <= 0 && ! allowTailOff)
        strings.silence();
}

bool RealtimeSynthesiser::isSounding (int midiChannel, int midiNoteNumber) const
{
    return std::any_of (voices.begin(), voices.end(),
                        [=] (const juce::SynthesiserVoice* voice) {
                            return voice->getCurrentlyPlayingNote() == midiNoteNumber
                                && voice->isPlayingChannel (midiChannel);
                        });
}

void RealtimeSynthesiser::releaseNotesNoLongerHeld (int midiChannel, bool onlySounding)
{
    const auto* channel = channelAt (midiChannel);

    if (channel == nullptr || sustainpedal::liftsDampers (channel->sustain))
        return;

    for (int key = 0; key < 128; ++key)
    {
        auto& note = noteAt (midiChannel, key);

        if (note.velocity > 0 && ! note.keyDown && ! note.caught)
        {
            if (! onlySounding || isSounding (midiChannel, key))
                startReleaseSounds (midiChannel, key);

            note = {};
        }
    }
}

double RealtimeSynthesiser::bankLevel (int midiChannel, int midiNoteNumber, int midiVelocity)
{
    double energy = 0.0;

    for (auto* sound : sounds)
    {
        auto* pooledSound = dynamic_cast<const PooledSamplerSound*> (sound);

        if (pooledSound == nullptr || pooledSound->triggersOnRelease()
            || ! pooledSound->appliesToVelocity (midiVelocity) || ! sound->appliesToNote (midiNoteNumber)
            || ! sound->appliesToChannel (midiChannel))
            continue;

        const auto level =
            (double) pooledSound->getGainForVelocity ((float) midiVelocity / 127.0f) * pooledSound->getRecordedLevel();
        energy += level * level;
    }

    return std::sqrt (energy);
}

float RealtimeSynthesiser::softGain (int midiChannel, int midiNoteNumber, int struck, int softened)
{
    // The level it should have against the note struck without the pedal, where the level follows the
    // velocity: the velocity ratio, less the share restored.
    const auto ratio = (double) softened / struck;
    const auto wanted = std::pow (ratio, 1.0 - softLevelRestored);

    const auto full = bankLevel (midiChannel, midiNoteNumber, struck);
    const auto soft = bankLevel (midiChannel, midiNoteNumber, softened);

    // Silent recordings leave nothing to measure: the velocity ratio alone.
    if (! (full > 0.0 && soft > 0.0))
        return (float) std::pow (1.0 / ratio, softLevelRestored);

    return (float) (wanted * full / soft);
}

void RealtimeSynthesiser::startReleaseSounds (int midiChannel, int midiNoteNumber)
{
    const auto& note = noteAt (midiChannel, midiNoteNumber);
    const auto rate = getSampleRate();
    // A note that began at sample 48000 and ends at 144000 was held for 2 seconds at a 48 kHz
    // rate. Without a rate the time counts as 0.
    const auto heldSeconds = rate > 0.0 ? (double) (samplesRendered - note.startSample) / rate : 0.0;

    for (auto* sound : sounds)
    {
        auto* pooledSound = dynamic_cast<const PooledSamplerSound*> (sound);

        if (pooledSound == nullptr || ! pooledSound->triggersOnRelease()
            || ! pooledSound->appliesToVelocity (note.velocity) || ! sound->appliesToNote (midiNoteNumber)
            || ! sound->appliesToChannel (midiChannel))
            continue;

        const auto gain = pooledSound->getReleaseGain (heldSeconds);

        // Tested before a voice is looked for, so an inaudible release sound never steals one from
        // a sounding note.
        if (gain < quietestReleaseGain)
            continue;

        auto* voice = findFreeVoice (sound, midiChannel, midiNoteNumber, isNoteStealingEnabled());

        if (voice == nullptr)
            continue;

        auto* pooledVoice = pooled (voice);

        if (pooledVoice != nullptr && pooledVoice->isVoiceActive())
            pooledVoice->handOver();

        startVoice (voice, sound, midiChannel, midiNoteNumber, (float) note.velocity / 127.0f);

        // Follows startVoice, which starts the voice like any note; this turns it into a release
        // sound with its own gain. The channel is handed over so that allNotesOff can still find
        // the voice.
        if (pooledVoice != nullptr)
            pooledVoice->playAsReleaseSound (midiChannel, gain);
    }
}

//==============================================================================
void RealtimeSynthesiser::setCurrentPlaybackSampleRate (double newRate)
{
    const juce::ScopedLock sl (lock);
    // When the rate changes, the framework calls allNotesOff for every channel without tail-off,
    // which reaches the override above and empties the note table. Held times are therefore not
    // measured across two rates.
    juce::Synthesiser::setCurrentPlaybackSampleRate (newRate);
    strings.prepare (newRate);
    // Has the next render give the newly prepared strings their damper positions again.
    dampersMoved = true;
}

// Clears the flag first, then works out each key from all 16 channels. A key that is down or
// caught on any channel gets a damping of 0; the others follow the pedal that is furthest down, so
// one channel at 127 outweighs another at 0. With the dampers down, the unheld keys get full
// damping.
void RealtimeSynthesiser::updateDampers() noexcept
{
    dampersMoved = false;

    // One piano: a pedal on any channel lifts every damper.
    int sustain = 0;

    for (const auto& channel : channels)
        sustain = juce::jmax (sustain, channel.sustain);

    const auto lifted = sustainpedal::liftsDampers (sustain);
    const auto pedalDamping =
        lifted ? sustainpedal::dampingDbPerSecond (sustain) : sustainpedal::fullDampingDbPerSecond;

    for (int key = 0; key < 128; ++key)
    {
        const auto held =
            std::any_of (channels.begin(), channels.end(),
                         [key] (const Channel& channel)
                         { return channel.notes[(size_t) key].keyDown || channel.notes[(size_t) key].caught; });

        strings.setDamper (key, held || lifted, held ? 0.0 : pedalDamping);
    }
}

void RealtimeSynthesiser::renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples)
{
    // However many messages arrived since the last render, the dampers are worked out once, and
    // before any sample that should hear the change.
    if (dampersMoved)
        updateDampers();

    // A stretch of two and a half times maxChunk takes three rounds while the strings ring. The
    // order inside a round matters: the strings open the chunk, the voices play, and only then do
    // the strings render their answer to what was played.
    for (int done = 0; done < numSamples;)
    {
        const auto chunk = juce::jmin (numSamples - done, OpenStrings::maxChunk);

        // Nothing rings: the voices alone, as they always played.
        if (! strings.beginChunk (chunk, samplesRendered + done))
        {
            juce::Synthesiser::renderVoices (outputAudio, startSample + done, numSamples - done);
            break;
        }

        juce::Synthesiser::renderVoices (outputAudio, startSample + done, chunk);
        strings.render (outputAudio, startSample + done, chunk);
        done += chunk;
    }

    // Advanced only after the whole stretch, so a note-on handled between two renders is stamped
    // with the position where its first sample will fall.
    samplesRendered += numSamples;
}

//==============================================================================
juce::SynthesiserVoice* RealtimeSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                                               int midiNoteNumber) const
{
    // The candidates below sit in a fixed array, so this bound is also what keeps numCandidates
    // from running past its end.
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

        // Counts a voice as held if its key is down or either pedal holds it, so the protected
        // bass and top note may be notes whose keys are already up.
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

    // With top set to null its comparison is true for every voice, which leaves only the bass
    // protected.
    const auto unprotected = [low, top] (const juce::SynthesiserVoice* v) { return v != low && v != top; };

    // Four passes, each taking the oldest match: a voice already on this note, even a protected
    // one; then a released voice; then one held only by a pedal; then any unprotected voice. For
    // example, with keys 40, 60 and 72 down and 64 on the pedal, a new 67 takes the voice of 64;
    // without that one it takes 60.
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

    // Reached when only protected voices are left: the top note goes before the bass. If no voice
    // can play the sound, both are null and so is the result.
    return top != nullptr ? top : low;
}
