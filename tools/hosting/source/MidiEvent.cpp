/*
 * Builds the events sent to an instrument, all in one layout: sample offset, type, channel, number
 * and value. Arguments are stored as given, without range checks.
 */
#include "kaldro5/hosting/InstrumentTypes.h"

namespace kaldro5::hosting
{

MidiEvent MidiEvent::noteOn (int sampleOffset, int channel, int pitch, float velocity)
{
    return { sampleOffset, Type::noteOn, channel, pitch, velocity };
}

MidiEvent MidiEvent::noteOff (int sampleOffset, int channel, int pitch, float velocity)
{
    return { sampleOffset, Type::noteOff, channel, pitch, velocity };
}

MidiEvent MidiEvent::controller (int sampleOffset, int channel, int controllerNumber, float value)
{
    return { sampleOffset, Type::controller, channel, controllerNumber, value };
}

MidiEvent MidiEvent::pitchBend (int sampleOffset, int channel, float value)
{
    // Pitch bend and channel pressure apply to a whole channel, so the number that holds a pitch
    // or controller elsewhere is 0.
    return { sampleOffset, Type::pitchBend, channel, 0, value };
}

MidiEvent MidiEvent::channelPressure (int sampleOffset, int channel, float value)
{
    return { sampleOffset, Type::channelPressure, channel, 0, value };
}

} // namespace kaldro5::hosting
