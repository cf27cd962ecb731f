/*
 * Saves and restores an instrument's state as a VST3 preset file. The instrument does the actual
 * reading and writing; the code here looks after the file around it. Saving goes through a
 * temporary file, while loading first checks the leading four bytes so that a wrong kind of file
 * gets a clear message.
 */
#include "StateFile.h"

#include "public.sdk/source/vst/vstpresetfile.h"

namespace kaldro5::render
{
namespace
{
// What the renderer's own state files began with, before it wrote presets.
constexpr char oldStateMagic[4] = { 'K', '5', 'S', 'T' };

// Taking the array by reference keeps its size at four bytes, where a pointer would lose it. The
// length is compared first, so a shorter or empty file is not read past its end.
bool startsWith (const juce::MemoryBlock& data, const char (&magic)[4])
{
    return data.getSize() >= sizeof (magic) && std::memcmp (data.getData(), magic, sizeof (magic)) == 0;
}
} // namespace

bool saveStateFile (hosting::HostedInstrument& instrument, const juce::File& file, juce::String& error)
{
    // Written beside the target and moved over it, so a failed write never leaves half a preset.
    juce::TemporaryFile temporary (file);

    if (! instrument.savePreset (temporary.getFile().getFullPathName().toStdString()))
        return (error = "cannot write state file: " + file.getFullPathName() + " (" + instrument.getLastError() + ")"),
               false;

    if (! temporary.overwriteTargetFileWithTemporary())
        return (error = "cannot write state file: " + file.getFullPathName()), false;

    return true;
}

bool loadStateFile (hosting::HostedInstrument& instrument, const juce::File& file, juce::String& error)
{
    juce::MemoryBlock data;

    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return (error = "cannot read state file: " + file.getFullPathName()), false;

    // Tested before the preset header, or old files would get only the general message below.
    if (startsWith (data, oldStateMagic))
        return (error = "old KALDRO5 state file (K5ST), which this renderer no longer reads: " + file.getFullPathName()
                    + ". --save-state now writes VST3 presets (.vstpreset), which hosts open too; make a new "
                      "one with --save-state"),
               false;

    if (! startsWith (data, Steinberg::Vst::getChunkID (Steinberg::Vst::kHeader)))
        return (error = "not a KALDRO5 state file (a VST3 preset, .vstpreset): " + file.getFullPathName()), false;

    // The instrument is given the path, not the bytes read above, which serve only for the header
    // checks.
    if (! instrument.loadPreset (file.getFullPathName().toStdString()))
        return (error = "cannot restore the state file: " + juce::String (instrument.getLastError())), false;

    return true;
}
} // namespace kaldro5::render
