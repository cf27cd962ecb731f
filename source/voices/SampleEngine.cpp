#include "voices/SampleEngine.h"

#include "voices/PooledSamplerVoice.h"

SampleEngine::SampleEngine()
{
    formatManager.registerBasicFormats();

    // No other thread can reach the engine yet, so the lock is not needed here.
    rebuildVoices();
}

SampleEngine::~SampleEngine() = default;

void SampleEngine::rebuildVoices()
{
    synth.clearVoices();

    for (int i = 0; i < numVoices; ++i)
        synth.addVoice (new PooledSamplerVoice());
}
