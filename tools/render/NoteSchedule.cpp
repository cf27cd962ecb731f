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

    const auto note = [&schedule] (double start, double length, int pitch, float velocity)
    {
        schedule.events.push_back ({ start, MidiEvent::noteOn (0, 0, pitch, velocity) });
        schedule.events.push_back ({ start + length, MidiEvent::noteOff (0, 0, pitch) });
    };

    // A sweep up the keyboard in major arpeggios, C1 to C8, growing from very soft to very loud, so the
    // piano's tone brightens as it climbs.
    double t = 0.0;
    const int sweepNotes = 7 * 3;
    for (int i = 0; i < sweepNotes; ++i)
    {
        const int steps[] { 0, 4, 7 };
        note (t, 0.5, 12 * (i / 3 + 2) + steps[i % 3], 0.12f + 0.88f * (float) i / (float) (sweepNotes - 1));
        t += 0.16;
    }
    note (t, 1.2, 108, 1.0f);
    t += 1.4;

    // Chords in the middle of the range, C, A minor, F, G, C: once softly, then loudly.
    const int chords[][4] = {
        { 48, 60, 64, 67 }, { 45, 57, 60, 64 }, { 41, 57, 60, 65 }, { 43, 59, 62, 67 }, { 36, 60, 64, 72 }
    };
    // Loud, but with the headroom a chord needs at the default Volume.
    for (const float dynamic : { 0.22f, 0.66f })
        for (const auto& chord : chords)
        {
            for (int i = 0; i < 4; ++i)
                note (t + 0.02 * i, 1.0, chord[i], juce::jmin (1.0f, dynamic + 0.03f * (float) i));
            t += 1.1;
        }

    // The ends of the keyboard together, softly and then loudly.
    for (const float dynamic : { 0.2f, 0.62f })
    {
        for (int pitch : { 24, 36, 84, 96 })
            note (t, 2.5, pitch, dynamic);
        t += 2.7;
    }

    sortByTime (schedule);
    return schedule;
}
} // namespace kaldro5::render
