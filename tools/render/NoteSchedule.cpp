#include "NoteSchedule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace kaldro5::render
{
namespace
{
std::optional<hosting::MidiEvent> toHostEvent (const juce::MidiMessage& m)
{
    using hosting::MidiEvent;
    const auto channel = juce::jlimit (0, 15, m.getChannel() - 1);

    if (m.isNoteOn())
        return MidiEvent::noteOn (0, channel, m.getNoteNumber(), m.getFloatVelocity());
    if (m.isNoteOff())
        return MidiEvent::noteOff (0, channel, m.getNoteNumber(), m.getFloatVelocity());
    if (m.isController())
        return MidiEvent::controller (0, channel, m.getControllerNumber(), (float) m.getControllerValue() / 127.0f);
    if (m.isPitchWheel())
        return MidiEvent::pitchBend (0, channel, (float) m.getPitchWheelValue() / 16383.0f);
    if (m.isChannelPressure())
        return MidiEvent::channelPressure (0, channel, (float) m.getChannelPressureValue() / 127.0f);

    return std::nullopt;
}

void sortByTime (NoteSchedule& schedule)
{
    // Stable, so a note-off and a note-on at the same time keep the file's order.
    std::stable_sort (schedule.events.begin(), schedule.events.end(),
                      [] (const TimedEvent& a, const TimedEvent& b) { return a.seconds < b.seconds; });
    schedule.endSeconds = schedule.events.empty() ? 0.0 : schedule.events.back().seconds;
}
} // namespace

bool readMidiFile (const juce::File& file, NoteSchedule& schedule, juce::String& error)
{
    if (! file.existsAsFile())
        return (error = "MIDI file not found: " + file.getFullPathName()), false;

    if (file.getSize() == 0)
        return (error = "MIDI file is empty: " + file.getFullPathName()), false;

    juce::FileInputStream in (file);
    juce::MidiFile midi;

    if (! in.openedOk())
        return (error = "cannot read MIDI file: " + file.getFullPathName()), false;

    if (! midi.readFrom (in, true) || midi.getNumTracks() == 0)
        return (error = "not a valid Standard MIDI File: " + file.getFullPathName()), false;

    midi.convertTimestampTicksToSeconds();

    schedule = {};
    bool hasNotes = false;

    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
            if (const auto event = toHostEvent (holder->message))
            {
                const auto seconds = holder->message.getTimeStamp();

                if (! std::isfinite (seconds) || seconds < 0.0)
                    return (error = "MIDI file has events at an invalid time: " + file.getFullPathName()), false;

                hasNotes |= event->type == hosting::MidiEvent::Type::noteOn;
                schedule.events.push_back ({ seconds, *event });
            }

    if (! hasNotes)
        return (error = "MIDI file holds no notes: " + file.getFullPathName()), false;

    sortByTime (schedule);
    return true;
}

NoteSchedule makeDemoPhrase()
{
    using hosting::MidiEvent;
    NoteSchedule schedule;
    constexpr int sustainPedal = 64;

    const auto note = [&schedule] (double start, double length, int pitch, float velocity)
    {
        schedule.events.push_back ({ start, MidiEvent::noteOn (0, 0, pitch, velocity) });
        schedule.events.push_back ({ start + length, MidiEvent::noteOff (0, 0, pitch) });
    };
    const auto pedal = [&schedule] (double at, bool down) {
        schedule.events.push_back ({ at, MidiEvent::controller (0, 0, sustainPedal, down ? 1.0f : 0.0f) });
    };

    // Soft to loud: a sweep up the keyboard in major arpeggios, C2 to C7, from very soft to very loud, so
    // the tone brightens as it climbs; each short note lets its dampers fall.
    double t = 0.0;
    const int sweepNotes = 6 * 3;
    for (int i = 0; i < sweepNotes; ++i)
    {
        const int steps[] { 0, 4, 7 };
        note (t, 0.3, 12 * (i / 3 + 3) + steps[i % 3], 0.08f + 0.92f * (float) i / (float) (sweepNotes - 1));
        t += 0.16;
    }
    note (t, 1.0, 108, 1.0f);
    t += 1.4;

    // Pedalled: broken chords rising from the bass, C, A minor, F, G, each held by the pedal (changed
    // with each chord) so the strings ring into one another, at a gentle dynamic.
    const int chords[][5] = {
        { 36, 43, 52, 60, 64 }, { 33, 40, 48, 57, 64 }, { 29, 36, 45, 53, 60 }, { 31, 38, 47, 55, 62 }
    };
    for (const auto& chord : chords)
    {
        pedal (t + 0.05, true);
        for (int i = 0; i < 5; ++i)
            note (t + 0.25 * i, 0.3, chord[i], 0.35f + 0.05f * (float) i);
        t += 2.2;
        pedal (t - 0.05, false);
    }

    // Long decays: a low octave and its chord struck loudly and held by the pedal while they die away.
    pedal (t, true);
    for (int pitch : { 24, 36, 48, 55, 64 })
        note (t + 0.02, 0.5, pitch, 0.75f);
    t += 8.0;
    pedal (t, false);
    t += 0.6;

    // Release sounds: detached chords, soft and loud, whose dampers are heard as each key goes up, and a
    // last chord held and let go in silence.
    for (const float dynamic : { 0.3f, 0.7f })
        for (int i = 0; i < 4; ++i)
        {
            for (int pitch : { 45, 52, 57, 60 })
                note (t, 0.25, pitch + 2 * i, dynamic);
            t += 0.6;
        }
    for (int pitch : { 36, 48, 55, 60, 64 })
        note (t, 1.6, pitch, 0.5f);

    sortByTime (schedule);
    return schedule;
}
} // namespace kaldro5::render
