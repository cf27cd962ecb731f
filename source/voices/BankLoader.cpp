#include "voices/SampleEngine.h"
#include "voices/SharedBanks.h"
#include "voices/SincResampler.h"

bool SampleEngine::loadBank (const juce::File& bankFile)
{
    loaded = false;

    if (bankFile.getFullPathName().isEmpty() || ! bankFile.existsAsFile())
        return false;

    // Reading, decoding and making the sounds touch only the disk and the shared caches, so they stay
    // outside the lock; another instance of the same bank has usually done them already.
    auto newBank = SharedBanks::getShared().get (bankFile, headSeconds);

    // The voices' interpolation kernels, held across the rebuild below: with the old voices gone they
    // would be computed again for the new ones.
    const auto kernels = SincKernels::acquire();
    const juce::ScopedLock sl (lock);

    // Stops every voice first, so that the old sounds, and the pool's audio only they used, are released
    // here rather than by the audio thread.
    synth.allNotesOff (0, false);
    streamer.dropJobs (streams);
    synth.clearSounds();
    rebuildVoices();
    std::swap (bank, newBank);

    if (bank != nullptr)
        for (const auto& sound : bank->getSounds())
            synth.addSound (sound);

    synth.getOpenStrings().setStrings (openStrings && bank != nullptr ? bank->getStringTunings()
                                                                      : BankSounds::StringTunings {});
    synth.setCurrentPlaybackSampleRate (sampleRate);
    loaded = synth.getNumSounds() > 0;
    return loaded;
}
