#pragma once

#include "samples/SampleStreamer.h"
#include "voices/BankSounds.h"
#include "voices/RealtimeSynthesiser.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The processor's sampler: the audio decoders, a synthesiser with a fixed pool of sample voices, and
    the lock that guards every call into that synthesiser.

    The sounds play audio held in the process-wide SamplePool, shared with every other instance that
    loads the same files; the engine keeps it alive for as long as its sounds use it. Of a long sample
    the pool holds only its head, enough to play from while the streamer (shared by every engine in the
    process) reads the rest from disk into the engine's streams, two for each voice.

    Lock order: `lock` first, then the synthesiser's own locks (taken inside its calls); nothing may take
    `lock` while holding one of the synthesiser's.
*/
class SampleEngine final
{
    // Declared first, so destroyed last: the last engine in the process hands the C heap's free pages back
    // once everything its members held has been freed, not before.
    struct HeapPagesRelease
    {
        bool wanted = false;
        ~HeapPagesRelease();
    };

    HeapPagesRelease heapPagesRelease;

public:
    /** Voices for notes and release sounds alike: a pedalled passage rarely needs more. */
    static constexpr int numVoices = 64;

    /** How long a sample's head lasts at the fastest any of its regions plays it: the time the streamer
        has to start delivering the rest.
    */
    static constexpr double defaultHeadSeconds = 0.25;

    /** An engine with voices sample voices (numVoices in the instrument; other sizes are for measuring
        what the pool's size costs), served by the process's shared streamer, which it keeps alive.
    */
    explicit SampleEngine (std::shared_ptr<SampleStreamer> streamer = SampleStreamer::getShared(),
                           int voices = numVoices);

    /** The same, served by a streamer of the caller's, which must outlive the engine. */
    explicit SampleEngine (SampleStreamer& streamer, int voices = numVoices);
    ~SampleEngine();

    /** Replaces the voice pool with exactly getVoiceCount() fresh sample voices. */
    void rebuildVoices();

    /** Reads the bank description file and turns every usable region into a sampler sound, replacing
        whatever the synthesiser held. The sounds are those another engine in the process made of the
        same bank when its files are unchanged (SharedBanks); else they are made here, each sample taken
        from the shared pool, decoding on several threads the files the pool does not hold yet, and it
        returns once every one is in memory; so it belongs on the thread that creates the processor,
        never the audio thread. Regions naming one file share one copy of its audio. Returns the new
        value of `loaded`.
    */
    bool loadBank (const juce::File& bankFile);

    int getVoiceCount() const noexcept { return voiceCount; }

    /** Notes that ran out of streamed frames and faded out, since the engine was made. */
    int getNumStarvations() const noexcept { return streams.getNumStarvations(); }

    /** Whether voices wait for streamed frames instead of fading out: set while the host renders
        offline, where nothing must starve.
    */
    void setRendersOffline (bool offline) noexcept { streams.setWaitsForStreams (offline); }

    // The decoders, for code that opens files on the engine's thread; loadBank's decoding threads each
    // register their own.
    juce::AudioFormatManager formatManager;
    RealtimeSynthesiser synth;
    juce::CriticalSection lock;
    double sampleRate = 44100.0;

    // How much of each sample loadBank keeps in memory (DecodedSample::wholeFile: all of it, streaming
    // nothing); see defaultHeadSeconds.
    double headSeconds = defaultHeadSeconds;

    // Whether loadBank gives every key the bank plays a string that rings while its damper is up (the
    // instrument always does; false measures what the strings cost).
    bool openStrings = true;

    // True when the synthesiser holds at least one sound. Written only while the processor is being
    // constructed, before any audio callback, and read without the lock by the audio thread.
    bool loaded = false;

private:
    std::shared_ptr<SampleStreamer> sharedStreamer; // null for a streamer of the caller's
    SampleStreamer& streamer;
    int voiceCount;

    // The voices hold pointers to these, used only while they play; the destructor has the streamer let
    // go of them before anything is destroyed.
    StreamSet streams { 2 * voiceCount };

    // The loaded bank's sounds, shared with every engine that loaded the same bank: held here so that the
    // next instance of the bank finds them.
    std::shared_ptr<const BankSounds> bank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleEngine)
};
