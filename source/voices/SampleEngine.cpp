#include "voices/SampleEngine.h"

#include "samples/PageBlock.h"
#include "voices/PooledSamplerVoice.h"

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
    // the framework's objects) goes back to the system instead of waiting for an instance that may never
    // come. The heads and rings live in pages of their own and have gone already, or go with the members.
    if (streamer.remove (streams))
        releaseFreedHeapPages();
}

void SampleEngine::rebuildVoices()
{
    synth.clearVoices();

    for (int i = 0; i < voiceCount; ++i)
        synth.addVoice (new PooledSamplerVoice (streams, streams[2 * i], streams[2 * i + 1], &synth.getOpenStrings(),
                                                &synth.getOfflineWait(), &synth.getKeyTables()));
}
