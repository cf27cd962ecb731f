#include "plugin/Kaldro5AudioProcessor.h"

#include "bank/BankLocator.h"
#include "bank/TextEncoding.h"
#include "editor/Kaldro5AudioProcessorEditor.h"
#include "plugin/ParameterIds.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
constexpr double fallbackSampleRate = 44100.0;

// Below this mix (a fraction, i.e. 0.1 %) the reverb is skipped entirely and keeps its state.
constexpr float reverbMixThreshold = 0.001f;

// The chunk is the framework's binary XML: the magic number, the length of the text, then the text.
// The framework's XML parser reads past the end of text whose last character is cut short (as a stated
// length can cut it), its text functions loop forever on other malformed UTF-8, and the parser never
// finishes on a processing instruction ("<?...?>") followed by text inside an element. Fuzzing the chunk
// found all three; a damaged project would crash or hang the host as it opens. The instrument writes
// well-formed UTF-8 and a processing instruction only as the leading declaration, so a chunk whose text
// holds anything else is not parsed at all.
bool isSafeToParse (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;

    if (sizeInBytes <= headerBytes)
        return true; // the framework finds no text in it

    const auto statedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (statedLength <= 0)
        return true; // nor in this

    // Exactly the text the framework goes on to parse.
    const auto* text = static_cast<const char*> (data) + headerBytes;
    const std::string_view view (text, strnlen (text, (size_t) juce::jmin (sizeInBytes - headerBytes, statedLength)));
    const auto firstInstruction = view.find ("<?");
    const auto strayInstruction = firstInstruction == 0 ? view.find ("<?", 2) : firstInstruction;

    return strayInstruction == std::string_view::npos && textencoding::isWellFormedUtf8 (view.data(), view.size());
}

juce::Reverb::Parameters reverbParametersForMix (float mix) noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = 0.35f;
    p.damping = 0.55f;
    p.wetLevel = mix * 0.35f;
    p.dryLevel = 1.0f;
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

    // Decoding the whole bank here means the audio thread never touches the disk.
    engine.loadBank (findBankFile());
}

Kaldro5AudioProcessor::~Kaldro5AudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout Kaldro5AudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParameterIds::volumeDb, ParameterIds::versionHint },
        "Volume",
        juce::NormalisableRange<float> (-60.0f, 12.0f, 0.1f, 1.0f),
        -6.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB")));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParameterIds::reverbMix, ParameterIds::versionHint },
        "Reverb",
        juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f, 1.0f),
        0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("%")));

    return layout;
}

const juce::String Kaldro5AudioProcessor::getName() const
{
    return JucePlugin_Name;
}

//==============================================================================
void Kaldro5AudioProcessor::prepareToPlay (double sampleRate, int)
{
    // Some hosts prepare with a rate of 0 before they know the device; the reverb sizes its delay lines
    // from the rate, so it gets the same fallback as the synthesiser rather than a zero-length buffer.
    const auto rate = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;

    engine.sampleRate = rate;

    {
        const juce::ScopedLock sl (engine.lock);
        engine.synth.setCurrentPlaybackSampleRate (engine.sampleRate);
    }

    reverb.setSampleRate (rate);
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
        const juce::ScopedLock sl (engine.lock);
        engine.synth.renderNextBlock (buffer, midiMessages, 0, numSamples);
    }

    const auto volumeDb = volumeDbValue != nullptr ? volumeDbValue->load() : -6.0f;
    buffer.applyGain (juce::Decibels::decibelsToGain (volumeDb));

    if (reverbMixValue == nullptr)
        return;

    const auto mix = reverbMixValue->load() / 100.0f;

    if (mix <= reverbMixThreshold)
        return;

    reverb.setParameters (reverbParametersForMix (mix));

    if (buffer.getNumChannels() >= 2)
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);
    else if (buffer.getNumChannels() == 1)
        reverb.processMono (buffer.getWritePointer (0), numSamples);
}

double Kaldro5AudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool Kaldro5AudioProcessor::acceptsMidi() const { return true; }
bool Kaldro5AudioProcessor::producesMidi() const { return false; }
bool Kaldro5AudioProcessor::isMidiEffect() const { return false; }

//==============================================================================
juce::AudioProcessorEditor* Kaldro5AudioProcessor::createEditor()
{
    return new Kaldro5AudioProcessorEditor (*this);
}

bool Kaldro5AudioProcessor::hasEditor() const { return true; }

//==============================================================================
// One fixed program with an empty name: hosts then show no preset menu of ours.
int Kaldro5AudioProcessor::getNumPrograms() { return 1; }
int Kaldro5AudioProcessor::getCurrentProgram() { return 0; }
void Kaldro5AudioProcessor::setCurrentProgram (int) {}
const juce::String Kaldro5AudioProcessor::getProgramName (int) { return {}; }
void Kaldro5AudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
// The chunk is JUCE's binary XML wrapper around the parameter tree; hosts keep it in projects and
// presets, so its layout must stay readable by every earlier version.
void Kaldro5AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void Kaldro5AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! isSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // The state is rebuilt from what the instrument itself writes: for each parameter, the first child
    // carrying its id, if its value is a finite number. Handing the parsed tree to the tree state as it is
    // lets a damaged project do harm (both found by fuzzing the chunk): a value of "nan" passes into the
    // parameter and from there into every sample, and a child with two id attributes left the reverb
    // attached to a child that saved under the volume's id, so the next reopening moved one into the other.
    // A parameter the chunk says nothing usable about stays where it is (a state written before it existed,
    // or trimmed by hand), where the tree state on its own would reset it to its default. The children
    // keep the tree state's own order, so that a restored state saves byte for byte as it was written.
    const auto currentState = parameters.copyState();
    juce::ValueTree newState (currentState.getType());

    for (const auto& current : currentState)
    {
        const auto id = current.getProperty ("id").toString();
        const auto* currentValue = parameters.getRawParameterValue (id);

        if (currentValue == nullptr)
            continue;

        juce::var value = currentValue->load();

        for (auto* child : xml->getChildIterator())
        {
            if (child->getStringAttribute ("id") == id)
            {
                if (const auto text = child->getStringAttribute ("value"); std::isfinite (text.getDoubleValue()))
                    value = text;

                break;
            }
        }

        newState.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
    }

    parameters.replaceState (newState);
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
