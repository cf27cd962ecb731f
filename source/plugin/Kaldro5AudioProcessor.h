#pragma once

#include "rooms/RoomKind.h"
#include "rooms/RoomMixer.h"
#include "tuning/TuningControl.h"
#include "voices/SampleEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

/** The instrument: plays the sample bank from incoming MIDI, then applies the output gain and the
    optional room (the classic reverb or one of our own). The bank is found and decoded in the constructor and never reloaded.
*/
class Kaldro5AudioProcessor final : public juce::AudioProcessor
{
public:
    Kaldro5AudioProcessor();
    ~Kaldro5AudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    // Live parameter values in their own units (dB, percent); read once per block on the audio thread.
    std::atomic<float>* volumeDbValue = nullptr;
    std::atomic<float>* reverbMixValue = nullptr;

    SampleEngine engine;

    // The reference pitch, temperament or Scala tuning the keys play at, saved with the state. Message thread.
    tuning::TuningControl tuningControl { engine.synth.getKeyTables() };
    juce::Reverb reverb;

    /** The touch (the velocity curve and its calibration): a setting of the instrument, saved with the
        state, not a host parameter. Safe to use from any thread but the audio thread.
    */
    TouchResponse& getTouch() noexcept { return engine.synth.getTouch(); }

    /** The room the output plays in: a setting of the instrument, saved with the state, not a host
        parameter. Any thread but the audio thread (a room first chosen makes its delay lines here); the
        audio thread takes a new room at its next block.
    */
    rooms::RoomKind getRoom() const noexcept { return room.load(); }
    void setRoom (rooms::RoomKind newRoom) noexcept
    {
        if (newRoom != rooms::RoomKind::classic)
            roomMixer.makeReady (newRoom);
        room.store (newRoom);
    }

    /** The window's own zoom, kept with the project: none until one is chosen (or restored). Any thread
        but the audio thread.
    */
    std::optional<double> getWindowScale() const noexcept;
    void setWindowScale (double scale) noexcept;

private:
    std::atomic<rooms::RoomKind> room { rooms::RoomKind::classic };

    // The gain of the Volume parameter, ramped when it changes. Audio thread and prepareToPlay only.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputGain { 1.0f };
    bool gainStartsAtTarget = true;

    // Whether the reverb runs, and how many more samples it runs with its output fading to silence once
    // the mix has gone below the threshold. Audio thread and prepareToPlay only.
    bool reverbRunning = false;
    int reverbFadeSamplesLeft = 0;
    int reverbFadeSamples = 0;

    // The rooms of our own beside the classic one. Audio thread and prepareToPlay only.
    rooms::RoomMixer roomMixer;

    // The instrument's settings that are not host parameters, each a child of the saved parameter tree.
    void writeSettings (juce::ValueTree& state);
    void readSettings (const juce::XmlElement& chunk);
    void writeWindowState (juce::ValueTree& state) const;
    void readWindowState (const juce::XmlElement& chunk);

    // 0 while no scale has been chosen.
    std::atomic<double> windowScale { 0.0 };

    void prepareReverb (double sampleRate);
    void applyReverb (juce::AudioBuffer<float>& buffer, int numSamples, float mix);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kaldro5AudioProcessor)
};
