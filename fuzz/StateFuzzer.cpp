// setStateInformation on any chunk a host might hand back: a project from an older or newer version,
// a damaged file, or bytes from another plug-in. Whatever it restores, every parameter must stay inside
// its range, the touch valid, the output finite, and what the processor then saves must restore to itself.
// The tuning it restores (its reference pitch, temperament, key and Scala texts) stays inside its ranges too,
// and the room it restores is one of the rooms, named in the state as it saves it.

#include "FuzzSupport.h"
#include "MessageLoop.h"

#include "plugin/Kaldro5AudioProcessor.h"
#include "touch/TouchCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Instance
{
    juce::ScopedJuceInitialiser_GUI juce;
    Kaldro5AudioProcessor processor;

    Instance() { processor.prepareToPlay (44100.0, 256); }
};

void checkParameters (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        fuzzing::require (value >= 0.0f && value <= 1.0f, "every parameter stays inside its range");
    }
}

void checkTouch (Kaldro5AudioProcessor& processor)
{
    const auto touch = processor.getTouch().getSettings();
    fuzzing::require (touch.softest >= touch::lowestVelocity && touch.softest < touch.hardest
                          && touch.hardest <= touch::highestVelocity,
                      "the touch keeps a range inside 1 to 127");
    fuzzing::require (touch.shape >= touch::lowestShape && touch.shape <= touch::highestShape,
                      "the touch's shape stays inside its range");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Instance instance;
    auto& processor = instance.processor;

    processor.setStateInformation (data, (int) size);
    testaudio::drainMessageQueue();
    checkParameters (processor);
    checkTouch (processor);

    const auto& inForce = processor.tuningControl.get()->settings;
    fuzzing::require (inForce.a4 >= tuning::TuningSettings::lowestA4 && inForce.a4 <= tuning::TuningSettings::highestA4,
                      "the reference pitch stays inside its range");
    fuzzing::require (inForce.key >= 0 && inForce.key < tuning::notesPerOctave, "the key is one of the twelve");

    for (const auto ratio : processor.tuningControl.get()->ratio)
        fuzzing::require (std::isfinite (ratio) && ratio >= 0.0, "every key plays at a finite pitch or not at all");

    const auto room = processor.getRoom();
    fuzzing::require (std::find (rooms::allRooms.begin(), rooms::allRooms.end(), room) != rooms::allRooms.end(),
                      "the room is one of the rooms");

    juce::AudioBuffer<float> out (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    processor.processBlock (out, midi);

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            fuzzing::require (std::isfinite (out.getSample (ch, i)), "the output stays finite");

    juce::MemoryBlock saved, savedAgain;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    processor.getStateInformation (savedAgain);
    fuzzing::require (saved == savedAgain, "a saved state restores to itself");
    fuzzing::require (processor.getRoom() == room, "the saved room restores to itself");
    const juce::String savedText ((const char*) saved.getData() + 8, saved.getSize() - 9);
    fuzzing::require (
        savedText.contains ("<ROOM name=\"" + juce::String (std::string (rooms::savedName (room))) + "\"/>"),
        "the state names the room in force");

    return 0;
}
