#include "voices/SampleEngine.h"

#include "samples/PageBlock.h"
#include "voices/PooledSamplerVoice.h"

SampleEngine::HeapPagesRelease::~HeapPagesRelease()
{
    if (wanted)
        releaseFreedHeapPages();
}

SampleEngine::SampleEngine (std::shared_ptr<SampleStreamer> streamerToShare, int voices)
    : SampleEngine (*streamerToShare, voices)
{
    sharedStreamer = std::move (streamerToShare);
}

SampleEngine::SampleEngine (SampleStreamer& streamerToUse, int voices)
    : streamer (streamerToUse),
      voiceCount (juce::jmax (1, voices))
{
    formatManager.registerBasicFormats();

    // No other thread can reach the engine yet, so the lock is not needed here.
    rebuildVoices();
    streamer.add (streams);
}

SampleEngine::~SampleEngine()
{
    // The last engine in the process: what the instances freed into the C heap (their decoders' state,
    // the framework's objects, this engine's sounds and voices) goes back to the system instead of waiting
    // for an instance that may never come, once the members have gone (heapPagesRelease).
    heapPagesRelease.wanted = streamer.remove (streams);
}

void SampleEngine::rebuildVoices()
{
    synth.clearVoices();

    for (int i = 0; i < voiceCount; ++i)
        synth.addVoice (new PooledSamplerVoice (streams, streams[2 * i], streams[2 * i + 1], &synth.getOpenStrings(),
                                                &synth.getOfflineWait(), &synth.getKeyTables()));
}
