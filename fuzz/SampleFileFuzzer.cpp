// One sample file of any content through the loader and the sampler: the first byte picks the format
// (by the extension the file gets), the rest is the file. Whatever the file states, the loader must not
// allocate more than it can hold, and whatever it decodes to must play finite and bounded.

#include "FuzzSupport.h"

namespace
{
struct Sample
{
    static constexpr const char* extensions[] = { ".wav", ".aiff", ".flac", ".ogg" };

    juce::File folder = fuzzing::scratchFolder().getChildFile ("sample");
    SampleEngine engine;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Sample sample;

    if (size < 1)
        return 0;

    // Each input under a name of its own: a file of the same name and size written within the same clock
    // tick could pass for the one before, to the sample pool and to the bank's shared sounds, which the
    // engine holds until its next load.
    static int numInputs = 0;
    const juce::String extension = Sample::extensions[data[0] % std::size (Sample::extensions)];
    const auto file = sample.folder.getChildFile ("sample" + juce::String (++numInputs) + extension);
    sample.folder.createDirectory();
    file.replaceWithData (data + 1, size - 1);

    const auto bank = sample.folder.getChildFile ("KALDRO5.sfz");
    bank.replaceWithText ("<region> sample=" + file.getFileName() + " lokey=0 hikey=127 pitch_keycenter=60\n");

    if (sample.engine.loadBank (bank))
        fuzzing::playAndCheck (sample.engine, { 0, 60, 127 });

    file.deleteFile();
    return 0;
}
