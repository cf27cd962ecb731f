/*
 * Finds the shipped bank, reads its region list and sample headers, and derives the byte totals
 * that measured memory is held against. getSession() links the folder from getFolder() into a
 * session directory, and get() parses the bank through that link once per process. The const
 * queries pick regions by index into the parsed list, and makeFrameworkSounds and writeBankOf take
 * those same indices. The free functions at the end compare a running processor with the totals,
 * which needs the session folder as working directory before the processor is constructed.
 */
#include "ShippedBank.h"

#include "Fatal.h"

#include "voices/PooledSamplerSound.h"

#include <kaldro5/hosting/BuiltBundle.h>

#include <map>
#include <set>

namespace
{
// A stride, not a count: of 40 regions a quick run takes indices 0, 16 and 32.
constexpr int quickShare = 16;

juce::File bankFileIn (const juce::File& folder)
{
    return folder.getChildFile ("KALDRO5.sfz");
}
} // namespace

juce::File ShippedBank::getFolder()
{
    // The bundle's copy is what a host's instance plays; the bundle's module finds it one folder up.
    if (const auto bundle = kaldro5::hosting::builtBundlePath(); ! bundle.empty())
    {
        const auto folder = juce::File (bundle).getChildFile ("Contents/Resources/KALDRO5");

        // Tests for the bank file rather than the folder, so a bundle without its resources falls
        // through to the repository's copy.
        if (bankFileIn (folder).existsAsFile())
            return folder;
    }

    return juce::File (KALDRO5_SOURCE_DIR).getChildFile ("Resources/KALDRO5");
}

juce::File ShippedBank::getSession()
{
    // A function-local static, so the link is checked or made once per process and later calls
    // just return the path.
    static const juce::File folderLinked = []
    {
        const auto folder = getFolder();

        // One session per bank folder, so that runs against different bundles never share one.
        const auto name = "shipped-session-" + juce::String::toHexString (folder.getFullPathName().hashCode64());
        const auto session = juce::File (KALDRO5_SOURCE_DIR).getChildFile (".deps/benchmark-banks").getChildFile (name);
        const auto link = session.getChildFile ("Resources/KALDRO5");

        // A link that already points at this folder is kept from earlier runs. One that points
        // elsewhere is removed first, so the new link can take its place.
        if (! (link.isSymbolicLink() && link.getLinkedTarget() == folder))
        {
            link.getParentDirectory().createDirectory();
            link.deleteFile();
            requireThat (folder.createSymbolicLink (link, true),
                         "cannot link the shipped bank into " + session.getFullPathName().toStdString());
        }

        return session;
    }();

    return folderLinked;
}

const ShippedBank& ShippedBank::get()
{
    // Built on the first call, which opens a reader for each region but decodes no audio. A
    // missing file or an empty bank stops the run here, before anything is measured.
    static const ShippedBank bank = []
    {
        ShippedBank b;
        b.bankFile = bankFileIn (getSession().getChildFile ("Resources/KALDRO5"));
        b.regions = parseBankFile (b.bankFile);
        requireThat (! b.regions.empty(),
                     "the shipped bank has no regions: " + b.bankFile.getFullPathName().toStdString());

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        // Per file: the frames the instrument holds (its head, by the longest any region asks for, or
        // all of it) and the size of each value.
        struct HeldFile
        {
            double heldSeconds = 0;
            double rate = 0;
            int frames = 0;
            std::int64_t channels = 0;
            std::int64_t bytesPerValue = 0;
        };

        std::map<juce::String, HeldFile> files;

        for (const auto& region : b.regions)
        {
            const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (region.sampleFile));
            requireThat (reader != nullptr, "cannot open " + region.sampleFile.getFullPathName().toStdString());

            // One entry per region, even when regions share a file, so the index matches regions,
            // as it does for regionFloatBytes.
            b.sourceSampleRates.push_back (reader->sampleRate);
            b.numReleaseRegions += region.triggersOnRelease ? 1 : 0;

            const auto channels = (std::int64_t) juce::jmin (2, (int) reader->numChannels);
            // A stereo file of 48000 frames counts 2 * 48004 * 4 = 384032 bytes, the four extra
            // frames being the guard frames.
            b.regionFloatBytes.push_back (channels * (reader->lengthInSamples + 4) * (std::int64_t) sizeof (float));
            b.floatBytes += b.regionFloatBytes.back();

            // A reader that delivers floats counts four bytes per value whatever bit depth it
            // reports, and so does a 24-bit integer file.
            const auto narrow = ! reader->usesFloatingPointData && reader->bitsPerSample <= 16;
            // For a path seen before, try_emplace returns the existing entry. The per-file totals
            // then grow once, while the held length below can still rise.
            const auto [entry, isNew] = files.try_emplace (region.sampleFile.getFullPathName());
            auto& file = entry->second;

            if (isNew)
            {
                b.uniqueFiles.push_back (region.sampleFile);
                b.pcm16Bytes += reader->lengthInSamples * channels * (std::int64_t) sizeof (juce::int16);
            }

            // Regions sharing a file can need different lengths, as these depend on how far
            // highKey lies from rootKey. The one shared copy has to cover the longest.
            file.heldSeconds = juce::jmax (
                file.heldSeconds,
                DecodedSample::secondsToHold (SampleEngine::defaultHeadSeconds, region.highKey, region.rootKey));
            file.rate = reader->sampleRate;
            file.frames = (int) reader->lengthInSamples;
            file.channels = channels;
            file.bytesPerValue = narrow ? (std::int64_t) sizeof (juce::int16) : (std::int64_t) sizeof (float);
        }

        // Summed after the last region, because any region can still raise its file's heldSeconds.
        for (const auto& [path, file] : files)
            b.heldBytes += (std::int64_t) DecodedSample::framesToHold (file.heldSeconds, file.rate, file.frames)
                * file.channels * file.bytesPerValue;

        return b;
    }();

    return bank;
}

std::vector<juce::File> ShippedBank::getSampleFiles (bool quick) const
{
    std::vector<juce::File> files;

    for (size_t i = 0; i < regions.size(); i += quick ? quickShare : 1)
        files.push_back (regions[i].sampleFile);

    return files;
}

std::int64_t ShippedBank::getFloatBytes (bool quick) const
{
    std::int64_t bytes = 0;

    // Walks the same indices as getSampleFiles, so the bytes describe exactly the files it
    // returns. Change both strides together.
    for (size_t i = 0; i < regions.size(); i += quick ? quickShare : 1)
        bytes += regionFloatBytes[i];

    return bytes;
}

std::vector<size_t> ShippedBank::regionsForVelocity (int midiVelocity) const
{
    std::vector<size_t> indices;

    // Both velocity bounds are inclusive, and the key plays no part: the result spans the keyboard
    // for that velocity.
    for (size_t i = 0; i < regions.size(); ++i)
        if (! regions[i].triggersOnRelease && regions[i].lowVelocity <= midiVelocity
            && midiVelocity <= regions[i].highVelocity)
            indices.push_back (i);

    return indices;
}

std::vector<juce::SynthesiserSound::Ptr> ShippedBank::makeFrameworkSounds (
    const std::vector<size_t>& regionIndices) const
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<juce::SynthesiserSound::Ptr> sounds;

    for (const auto index : regionIndices)
    {
        // Indices are not range-checked, so they must come from this bank's own region list.
        const auto& region = regions[index];
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (region.sampleFile));
        requireThat (reader != nullptr, "cannot open " + region.sampleFile.getFullPathName().toStdString());

        juce::BigInteger notes;
        // setRange takes a count, and highKey is inclusive: keys 59 to 61 give 3 notes.
        notes.setRange (region.lowKey, region.highKey - region.lowKey + 1, true);
        // The last argument caps the length loaded. A second more than the file lasts keeps
        // rounding from cutting its end: 240000 frames at 48000 Hz last 5 s and get a cap of 6 s.
        // The vector's Ptr takes ownership of the new sound.
        sounds.push_back (new juce::SamplerSound ("KALDRO5", *reader, notes, region.rootKey, 0.02, 0.18,
                                                  (double) reader->lengthInSamples / reader->sampleRate + 1.0));
    }

    return sounds;
}

void ShippedBank::writeBankOf (const std::vector<size_t>& regionIndices, const juce::File& bankFileToWrite) const
{
    juce::String text;

    for (const auto index : regionIndices)
    {
        const auto& region = regions[index];
        // The trigger is not written, so this suits the attack regions that regionsForVelocity
        // gives.
        text << "<region> sample=" << region.sampleFile.getFullPathName() << " lokey=" << region.lowKey
             << " hikey=" << region.highKey << " pitch_keycenter=" << region.rootKey << " lovel=" << region.lowVelocity
             << " hivel=" << region.highVelocity << "\n";
    }

    bankFileToWrite.getParentDirectory().createDirectory();
    requireThat (bankFileToWrite.replaceWithText (text),
                 "cannot write " + bankFileToWrite.getFullPathName().toStdString());
}

std::int64_t getDecodedBytesHeldBy (Kaldro5AudioProcessor& processor)
{
    std::int64_t bytes = 0;
    std::set<const DecodedSample*> counted;
    // Held for the whole walk, since counted keeps bare pointers that mean something only while
    // the sounds keep their samples.
    const juce::ScopedLock sl (processor.engine.lock);

    for (int i = 0; i < processor.engine.synth.getNumSounds(); ++i)
        if (auto* sound = dynamic_cast<PooledSamplerSound*> (processor.engine.synth.getSound (i).get()))
            if (counted.insert (&sound->getAudio()).second)
                bytes += (std::int64_t) sound->getAudio().getNumBytes();

    return bytes;
}

void requireWholeBankLoaded (Kaldro5AudioProcessor& processor)
{
    const auto& bank = ShippedBank::get();

    // The checks run from coarse to fine, so the message names the first cause: no bank, then
    // missing regions, then a different amount of audio.
    requireThat (processor.engine.loaded,
                 "the processor found no bank (is the working directory the benchmarks' session folder?)");
    requireThat (processor.engine.synth.getNumSounds() == (int) bank.regions.size(),
                 "the processor did not load every region of the shipped bank");
    // An exact match. heldBytes assumes SampleEngine::defaultHeadSeconds, so a processor holding
    // heads of another length stops here.
    requireThat (getDecodedBytesHeldBy (processor) == bank.heldBytes,
                 "the processor holds a different amount of audio than the shipped bank decodes to");
}

std::unique_ptr<Kaldro5AudioProcessor> makeLoadedProcessor()
{
    // Checked at once, without waiting, so this relies on the constructor having loaded the bank
    // by the time it returns.
    auto processor = std::make_unique<Kaldro5AudioProcessor>();
    requireWholeBankLoaded (*processor);
    return processor;
}
