#pragma once

#include "kaldro5/hosting/InstrumentTypes.h"

#include <juce_core/juce_core.h>

namespace kaldro5::render
{
/** A saved instrument state as the renderer keeps it on disk: the component's and the controller's
    blobs behind a small header ("K5ST", format version, two little-endian sizes).
*/
bool writeStateFile (const juce::File& file, const hosting::InstrumentState& state, juce::String& error);
bool readStateFile (const juce::File& file, hosting::InstrumentState& state, juce::String& error);
} // namespace kaldro5::render
