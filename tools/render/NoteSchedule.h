#pragma once

#include "kaldro5/hosting/InstrumentTypes.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kaldro5::render
{
/** A MIDI message at a time in seconds from the start of the render. */
struct TimedEvent
{
    double seconds = 0.0;
    hosting::MidiEvent event;
};

/** What to play: events in time order, and the time of the last one. */
struct NoteSchedule
{
    std::vector<TimedEvent> events;
    double endSeconds = 0.0;
};

/** Reads a Standard MIDI File (all tracks merged, tempo map applied). Notes, controllers, pitch bend and
    channel pressure are kept; everything else is dropped. Fails with a reason for a missing, empty or
    corrupt file, or one that holds no notes.
*/
bool readMidiFile (const juce::File& file, NoteSchedule& schedule, juce::String& error);

/** The built-in phrase: a sweep over the keyboard from very soft to very loud, pedalled broken chords, a
    loud low chord left to ring under the pedal, and detached chords whose release sounds follow each.
*/
NoteSchedule makeDemoPhrase();
} // namespace kaldro5::render
