#include "plugin/Kaldro5AudioProcessor.h"

#include "bankfile/BankLocator.h"
#include "editor/Kaldro5AudioProcessorEditor.h"
#include "editor/WindowState.h"
#include "plugin/ParameterIds.h"
#include "plugin/StateChunk.h"
#include "rooms/RoomState.h"
#include "touch/TouchState.h"
#include "tuning/TuningState.h"

namespace
{
constexpr double fallbackSampleRate = 44100.0;

// The rooms' scratch size before the host says its block size (larger blocks are taken in pieces).
constexpr int fallbackBlockSize = 512;

// Below this mix (a fraction, i.e. 0.1 %) the reverb fades its output out, is cleared and then skipped.
constexpr float reverbMixThreshold = 0.001f;

// How long the reverb keeps running once the mix is below the threshold: longer than the framework's
// 10 ms glide of its wet gain, so that its output has reached exactly zero when it is cleared.
constexpr double reverbFadeSeconds = 0.02;

// How long a change of Volume takes to reach its new gain, whatever the block size.
constexpr double gainRampSeconds = 0.02;

float volumeGain (const std::atomic<float>* volumeDb) noexcept
{
    return juce::Decibels::decibelsToGain (volumeDb != nullptr ? volumeDb->load() : -6.0f);
}

juce::Reverb::Parameters reverbParametersForMix (float mix) noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = 0.35f;
    p.damping = 0.55f;
    p.wetLevel = mix * 0.35f;
    p.dryLevel = 0.5f; // the framework doubles it: the dry signal passes at unity
    p.width = 0.85f;
    p.freezeMode = 0.0f;
    return p;
}
} // namespace

//==============================================================================
Kaldro5AudioProcessor::Kaldro5AudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (ParameterIds::treeType), createParameterLayout())
{
    volumeDbValue = parameters.getRawParameterValue (ParameterIds::volumeDb);
    reverbMixValue = parameters.getRawParameterValue (ParameterIds::reverbMix);

    prepareReverb (fallbackSampleRate);
    roomMixer.prepare (fallbackSampleRate, fallbackBlockSize);

    // The bank is read, and its samples' heads decoded, here; the audio thread never touches the disk.
    engine.loadBank (findBankFile());
}

Kaldro5AudioProcessor::~Kaldro5AudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout Kaldro5AudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParameterIds::volumeDb, ParameterIds::versionHint }, "Volume",
        juce::NormalisableRange<float> (-60.0f, 12.0f, 0.1f, 1.0f), -6.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB")));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParameterIds::reverbMix, ParameterIds::versionHint }, "Reverb",
        juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("%")));

    return layout;
}

const juce::String Kaldro5AudioProcessor::getName() const
{
    return JucePlugin_Name;
}

//==============================================================================
void Kaldro5AudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Some hosts prepare with a rate of 0 before they know the device; the reverb sizes its delay lines
    // from the rate, so it gets the same fallback as the synthesiser rather than a zero-length buffer.
    const auto rate = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;

    engine.sampleRate = rate;

    {
        const juce::ScopedLock sl (engine.lock);
        engine.synth.setCurrentPlaybackSampleRate (engine.sampleRate);
    }

    prepareReverb (rate);
    roomMixer.prepare (rate, maximumExpectedSamplesPerBlock > 0 ? maximumExpectedSamplesPerBlock : fallbackBlockSize);

    outputGain.reset (rate, gainRampSeconds);
    gainStartsAtTarget = true;
}

void Kaldro5AudioProcessor::releaseResources()
{
    const juce::ScopedLock sl (engine.lock);
    engine.synth.allNotesOff (0, false);
}

void Kaldro5AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();

    const auto numSamples = buffer.getNumSamples();

    if (engine.loaded)
    {
        // An offline render (an export) waits for samples streamed from disk rather than fading notes out.
        engine.setRendersOffline (isNonRealtime());

        const juce::ScopedLock sl (engine.lock);
        engine.synth.renderNextBlock (buffer, midiMessages, 0, numSamples);
    }

    // A new Volume glides to its gain (a jump would click); a steady one scales the block by one gain.
    // The first block after a prepare starts at the current value: nothing was heard before it.
    if (gainStartsAtTarget)
        outputGain.setCurrentAndTargetValue (volumeGain (volumeDbValue));
    else
        outputGain.setTargetValue (volumeGain (volumeDbValue));

    gainStartsAtTarget = false;
    outputGain.applyGain (buffer, numSamples);

    // The classic room hears the mix only while it is the chosen one; chosen away, it fades and stops as
    // it does at 0 %. The other rooms then take the dry sound (and the classic room's last 20 ms).
    const auto mix = reverbMixValue != nullptr ? reverbMixValue->load() / 100.0f : 0.0f;
    const auto chosenRoom = room.load();
    applyReverb (buffer, numSamples, chosenRoom == rooms::RoomKind::classic ? mix : 0.0f);

    if (chosenRoom != rooms::RoomKind::classic || roomMixer.isRunning())
    {
        const auto channels = buffer.getNumChannels();
        if (channels >= 1)
            roomMixer.process (buffer.getWritePointer (0), channels >= 2 ? buffer.getWritePointer (1) : nullptr,
                               numSamples, chosenRoom, mix);
    }
}

// Allocates the reverb's delay lines: never on the audio thread.
void Kaldro5AudioProcessor::prepareReverb (double sampleRate)
{
    // Setting the rate after the parameters starts the framework's gain glides at their targets: a dry
    // gain of exactly 1 and no wet signal, so the reverb's first block neither dips nor swells.
    reverb.setParameters (reverbParametersForMix (0.0f));
    reverb.setSampleRate (sampleRate);
    reverb.reset();

    reverbRunning = false;
    reverbFadeSamplesLeft = 0;
    reverbFadeSamples = juce::roundToInt (reverbFadeSeconds * sampleRate);
}

void Kaldro5AudioProcessor::applyReverb (juce::AudioBuffer<float>& buffer, int numSamples, float mix)
{
    if (mix > reverbMixThreshold)
    {
        reverbRunning = true;
        reverbFadeSamplesLeft = reverbFadeSamples;
    }
    else if (! reverbRunning)
    {
        return;
    }

    // Below the threshold the wet gain glides to zero while the dry signal passes unchanged.
    reverb.setParameters (reverbParametersForMix (mix > reverbMixThreshold ? mix : 0.0f));

    if (buffer.getNumChannels() >= 2)
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);
    else if (buffer.getNumChannels() == 1)
        reverb.processMono (buffer.getWritePointer (0), numSamples);

    if (mix > reverbMixThreshold)
        return;

    reverbFadeSamplesLeft -= numSamples;

    // Silent now: cleared, so that raising the mix later starts from silence instead of an old tail.
    if (reverbFadeSamplesLeft <= 0)
    {
        reverb.reset();
        reverbRunning = false;
    }
}

double Kaldro5AudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool Kaldro5AudioProcessor::acceptsMidi() const
{
    return true;
}
bool Kaldro5AudioProcessor::producesMidi() const
{
    return false;
}
bool Kaldro5AudioProcessor::isMidiEffect() const
{
    return false;
}

//==============================================================================
juce::AudioProcessorEditor* Kaldro5AudioProcessor::createEditor()
{
    return new Kaldro5AudioProcessorEditor (*this);
}

bool Kaldro5AudioProcessor::hasEditor() const
{
    return true;
}

//==============================================================================
// One fixed program with an empty name: hosts then show no preset menu of ours.
int Kaldro5AudioProcessor::getNumPrograms()
{
    return 1;
}
int Kaldro5AudioProcessor::getCurrentProgram()
{
    return 0;
}
void Kaldro5AudioProcessor::setCurrentProgram (int) {}
const juce::String Kaldro5AudioProcessor::getProgramName (int)
{
    return {};
}
void Kaldro5AudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
// The chunk is JUCE's binary XML wrapper around the parameter tree; hosts keep it in projects and
// presets, so its layout must stay readable by every earlier version.
void Kaldro5AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    writeSettings (state);

    if (const auto xml = state.createXml())
    {
        xml->addChildElement (tuningstate::createElement (tuningControl.get()->settings).release());
        copyXmlToBinary (*xml, destData);
    }
}

void Kaldro5AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! statechunk::isSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // The state is rebuilt from what the instrument itself writes, so a damaged project can neither
    // bring a non-number into the audio path nor reset a parameter it says nothing usable about.
    parameters.replaceState (statechunk::rebuildParameterTree (*xml, parameters));
    readSettings (*xml);
}

// Each setting reads its own child back, clamping or defaulting what it holds; a chunk without the child
// (every project saved before the setting existed) gives its defaults. Earlier versions rebuild the
// parameters from their "PARAM" children only, so they pass over these children.
void Kaldro5AudioProcessor::writeSettings (juce::ValueTree& state)
{
    state.appendChild (touch::writeTouch (getTouch().getSettings()), nullptr);
    state.appendChild (rooms::writeRoom (getRoom()), nullptr);
    writeWindowState (state);
}

void Kaldro5AudioProcessor::readSettings (const juce::XmlElement& chunk)
{
    getTouch().setSettings (touch::readTouch (statechunk::findSettingsChild (chunk, touch::treeType)));
    tuningControl.setOrFallBack (tuningstate::read (chunk));
    setRoom (rooms::readRoom (statechunk::findSettingsChild (chunk, rooms::treeType)));
    readWindowState (chunk);
}

// Written only once a scale has been chosen, so a project that never chose one keeps its chunk as it was.
void Kaldro5AudioProcessor::writeWindowState (juce::ValueTree& state) const
{
    if (const auto scale = getWindowScale())
        state.appendChild (windowstate::writeScale (*scale), nullptr);
}

// A chunk without the window's scale opens the window at 100 %, or at the host's or desktop's scale.
void Kaldro5AudioProcessor::readWindowState (const juce::XmlElement& chunk)
{
    windowScale.store (
        windowstate::readScale (statechunk::findSettingsChild (chunk, windowstate::treeType)).value_or (0.0));
}

std::optional<double> Kaldro5AudioProcessor::getWindowScale() const noexcept
{
    if (const auto scale = windowScale.load(); scale > 0.0)
        return scale;

    return std::nullopt;
}

void Kaldro5AudioProcessor::setWindowScale (double scale) noexcept
{
    windowScale.store (juce::jlimit (windowstate::smallestScale, windowstate::largestScale, scale));
}

//==============================================================================
bool Kaldro5AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Kaldro5AudioProcessor();
}
