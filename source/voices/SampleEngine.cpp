#include "voices/SampleEngine.h"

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
    streamer.remove (streams);
}

void SampleEngine::rebuildVoices()
{
    synth.clearVoices();

    for (int i = 0; i < voiceCount; ++i)
        synth.addVoice (new PooledSamplerVoice (streams, streams[2 * i], streams[2 * i + 1], &synth.getOpenStrings(),
                                                &synth.getOfflineWait()));
}
