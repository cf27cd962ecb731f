// The bank reader and loader on any bank text, with a folder of samples to name: good ones in every
// format, broken ones, names with spaces and non-ASCII letters, and one outside the bank's folder.
// The bank checker must agree with the loader on how many regions sound.

#include "BankCheck.h"
#include "FuzzSupport.h"
#include "TestAudio.h"

namespace
{
struct Bank
{
    Bank()
    {
        const auto tone = testaudio::makeSine (2, 256, 44100.0, 440.0);

        for (const auto* name : { "tone.wav", "tone.aiff", "tone.flac", "tone.ogg", "my tone.wav",
                                  "sub dir/\xc3\xbc tone.flac", "../outside.wav" })
            testaudio::writeAudioFile (folder.getChildFile (juce::CharPointer_UTF8 (name)), tone, 44100.0);

        folder.getChildFile ("broken.wav").replaceWithText ("RIFF\x10\0\0\0WAVEfmt not really");
        folder.getChildFile ("empty.flac").create();
    }

    juce::File folder = fuzzing::scratchFolder().getChildFile ("bank");
    juce::File file = folder.getChildFile ("KALDRO5.sfz");
    SampleEngine engine;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Bank bank;

    bank.file.replaceWithData (data, size);
    bank.engine.loadBank (bank.file);

    const auto report = kaldro5::bankcheck::checkBank (bank.file);
    fuzzing::require (report.loadedRegions == bank.engine.synth.getNumSounds(), "the checker agrees with the loader");
    fuzzing::require (bank.engine.loaded == (bank.engine.synth.getNumSounds() > 0), "loaded means sounds");

    if (bank.engine.loaded)
        fuzzing::playAndCheck (bank.engine, { 0, 21, 60, 61, 108, 127 });

    return 0;
}
