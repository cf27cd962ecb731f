#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaldro5::hosting
{

/** A MIDI message placed inside a block. Notes travel as VST3 events; controllers, pitch bend and
    channel pressure are turned into parameter changes through the plug-in's MIDI mapping, which is the
    only way a VST3 host can deliver them.
*/
struct MidiEvent
{
    enum class Type
    {
        noteOn,
        noteOff,
        controller,
        pitchBend,
        channelPressure
    };

    int sampleOffset = 0;
    Type type = Type::noteOn;
    int channel = 0;       // 0..15
    int pitch = 60;        // note number (notes) or controller number (controllers)
    float velocity = 0.0f; // 0..1; for controllers, pitch bend and pressure the normalised value

    static MidiEvent noteOn (int sampleOffset, int channel, int pitch, float velocity);
    static MidiEvent noteOff (int sampleOffset, int channel, int pitch, float velocity = 0.0f);
    static MidiEvent controller (int sampleOffset, int channel, int controllerNumber, float value);
    static MidiEvent pitchBend (int sampleOffset, int channel, float value);
    static MidiEvent channelPressure (int sampleOffset, int channel, float value);
};

/** A parameter change inside a block. */
struct ParameterValue
{
    uint32_t id = 0;
    double normalized = 0.0;
    int sampleOffset = 0;
};

/** A parameter as the edit controller lists it, texts in UTF-8. */
struct ParameterDescription
{
    uint32_t id = 0;
    std::string title;
    std::string shortTitle;
    std::string units;
    int32_t stepCount = 0;
    double defaultNormalizedValue = 0.0;
    int32_t unitId = 0;
    int32_t flags = 0;
};

/** A bus as the component lists it. */
struct BusDescription
{
    std::string name;
    int32_t mediaType = 0;
    int32_t direction = 0;
    int32_t channelCount = 0;
    int32_t busType = 0;
    uint32_t flags = 0;
};

/** What a host stores in a project: the component's and the controller's own state blobs. */
struct InstrumentState
{
    std::vector<char> component;
    std::vector<char> controller;
};

} // namespace kaldro5::hosting
