#include "StateFile.h"

namespace kaldro5::render
{
namespace
{
constexpr char magic[4] = { 'K', '5', 'S', 'T' };
constexpr juce::uint32 formatVersion = 1;
constexpr juce::uint32 maximumBlobSize = 64u * 1024u * 1024u;
} // namespace

bool writeStateFile (const juce::File& file, const hosting::InstrumentState& state, juce::String& error)
{
    juce::MemoryOutputStream out;
    out.write (magic, sizeof (magic));
    out.writeInt ((int) formatVersion);

    for (const auto* blob : { &state.component, &state.controller })
    {
        out.writeInt ((int) blob->size());
        out.write (blob->data(), blob->size());
    }

    // Written beside the target and moved over it, so a failed write never leaves half a state file.
    juce::TemporaryFile temporary (file);

    if (! temporary.getFile().replaceWithData (out.getData(), out.getDataSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        return (error = "cannot write state file: " + file.getFullPathName()), false;

    return true;
}

bool readStateFile (const juce::File& file, hosting::InstrumentState& state, juce::String& error)
{
    juce::MemoryBlock data;

    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return (error = "cannot read state file: " + file.getFullPathName()), false;

    juce::MemoryInputStream in (data, false);
    char header[4] = {};

    if (in.read (header, 4) != 4 || std::memcmp (header, magic, 4) != 0 || (juce::uint32) in.readInt() != formatVersion)
        return (error = "not a KALDRO5 state file: " + file.getFullPathName()), false;

    hosting::InstrumentState result;

    for (auto* blob : { &result.component, &result.controller })
    {
        const auto size = (juce::uint32) in.readInt();

        if (size > maximumBlobSize || (juce::int64) size > in.getNumBytesRemaining())
            return (error = "state file is damaged: " + file.getFullPathName()), false;

        blob->resize (size);
        in.read (blob->data(), (int) size);
    }

    state = std::move (result);
    return true;
}
} // namespace kaldro5::render
