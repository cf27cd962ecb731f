/*
 * Renders a schedule offline through a hosted VST3 instrument into a WAV file. The module is
 * loaded, the instrument created and given its state and parameters, and only then set up for
 * processing. A loop then hands it one block of events at a time and writes the audio it returns
 * to a temporary file. Saving the state, closing the writer and moving the file into place follow
 * in that order. Each step that fails ends the render with a reason in error.
 */
#include "Renderer.h"

#include "StateFile.h"

#include "kaldro5/hosting/HostedInstrument.h"
#include "kaldro5/hosting/HostedModule.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kaldro5::render
{
namespace
{
// A VST3 module also lists classes that are not processors, such as edit controllers, hence the
// category test. The subcategories are one string joined by bars, like "Instrument|Synth", so it
// is searched, not compared.
bool isInstrument (const hosting::ClassDescription& c)
{
    return c.category == "Audio Module Class" && c.subCategories.find ("Instrument") != std::string::npos;
}

// The value goes in as text, so the instrument itself maps plain units such as -6 dB to its own
// parameter range.
bool setPlainParameter (hosting::HostedInstrument& instrument, const char* title, float plain, juce::String& error)
{
    const auto parameter = instrument.findParameter (title);

    if (! parameter)
        return (error = juce::String ("the instrument has no parameter named ") + title), false;

    const auto text = juce::String (plain);

    if (! instrument.setParameterFromText (parameter->id, text.toStdString()))
        return (error = juce::String ("the instrument does not accept ") + text + " for " + title + ": "
                    + instrument.getLastError()),
               false;

    return true;
}

std::unique_ptr<hosting::HostedInstrument> openInstrument (const RenderOptions& options, juce::String& error)
{
    if (! options.module.exists())
        return (error = "VST3 module not found: " + options.module.getFullPathName()), nullptr;

    std::string reason;
    auto module = hosting::HostedModule::load (options.module.getFullPathName().toStdString(), reason);

    if (module == nullptr)
        return (error = "cannot load VST3 module " + options.module.getFullPathName() + ": " + juce::String (reason)),
               nullptr;

    // One instrument class among several is enough. This decides only whether there is one; create
    // is handed the whole module.
    bool hasInstrument = false;
    for (const auto& c : module->getClassInfos())
        hasInstrument |= isInstrument (c);

    if (! hasInstrument)
        return (error = "the VST3 module has no instrument class: " + options.module.getFullPathName()), nullptr;

    auto instrument = hosting::HostedInstrument::create (module, reason);

    if (instrument == nullptr)
        return (error = "cannot create the instrument: " + juce::String (reason)), nullptr;

    return instrument;
}

std::unique_ptr<juce::AudioFormatWriter> openWriter (std::unique_ptr<juce::OutputStream> stream,
                                                     const RenderOptions& options)
{
    // 32 bits means floating point in the framework's WAV writer.
    juce::WavAudioFormat wav;
    // The writer deletes its stream when destroyed, but a failed call returns null and leaves the
    // stream to the caller. So the unique_ptr lets go only on success; otherwise the stream would
    // be deleted twice or leaked.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), options.sampleRate, (unsigned int) options.numChannels, options.bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
}
} // namespace

// The schedule must be in time order, because events are taken by an index that only moves
// forward. Progress is called between blocks, on the caller's thread.
bool renderToFile (const RenderOptions& options, const NoteSchedule& schedule, juce::String& error,
                   const std::function<void (double)>& progress)
{
    // Checked before the module is loaded, so a mistyped path fails early. No folder is created
    // here.
    if (! options.output.getParentDirectory().isDirectory())
        return (error = "output folder does not exist: " + options.output.getParentDirectory().getFullPathName()),
               false;

    if (options.output.isDirectory())
        return (error = "output is a folder: " + options.output.getFullPathName()), false;

    auto instrument = openInstrument (options, error);
    if (instrument == nullptr)
        return false;

    // The state comes before the parameters, so that an explicit volume or reverb overrides what
    // the preset holds.
    if (options.loadState != juce::File() && ! loadStateFile (*instrument, options.loadState, error))
        return false;

    if (options.volumeDb && ! setPlainParameter (*instrument, "Volume", *options.volumeDb, error))
        return false;

    if (options.reverbPercent && ! setPlainParameter (*instrument, "Reverb", *options.reverbPercent, error))
        return false;

    if (! instrument->setupProcessing (options.sampleRate, options.blockSize, options.numChannels))
        return (error = "the instrument cannot process at " + juce::String (options.sampleRate) + " Hz with "
                    + juce::String (options.numChannels) + " channel(s): " + juce::String (instrument->getLastError())),
               false;

    // The audio goes to a temporary file beside the target, moved over it only once complete.
    juce::TemporaryFile temporary (options.output);
    // The stream and writer are declared after the temporary file, so on an early return they are
    // destroyed first and the file is closed before it is deleted.
    auto stream = temporary.getFile().createOutputStream();

    if (stream == nullptr)
        return (error = "cannot write output file: " + options.output.getFullPathName()), false;

    auto writer = openWriter (std::move (stream), options);
    if (writer == nullptr)
        return (error = "cannot write a WAV file with these settings"), false;

    const auto rate = options.sampleRate;
    // Rounded up to whole samples: 10 s of events and a 2 s tail at 44100 Hz make 529200.
    const auto totalSamples = (juce::int64) std::ceil ((schedule.endSeconds + options.tailSeconds) * rate);
    juce::AudioBuffer<float> block (options.numChannels, options.blockSize);
    std::vector<hosting::MidiEvent> events;
    size_t next = 0;

    for (juce::int64 position = 0; position < totalSamples; position += options.blockSize)
    {
        // The last block may be short: 529200 samples in blocks of 512 leave 304 for it.
        const auto numSamples = (int) std::min<juce::int64> (options.blockSize, totalSamples - position);
        events.clear();

        // Each event lands at its own sample inside the block, as a host schedules it.
        while (next < schedule.events.size())
        {
            // At 44100 Hz an event at 1.0 s is sample 44100. It falls in the block that starts at
            // 44032 and gets offset 68.
            const auto at = (juce::int64) std::llround (schedule.events[next].seconds * rate);
            if (at >= position + numSamples)
                break;

            auto event = schedule.events[next++].event;
            event.sampleOffset = (int) juce::jlimit<juce::int64> (0, numSamples - 1, at - position);
            events.push_back (event);
        }

        block.clear();
        if (! instrument->process (block.getArrayOfWritePointers(), options.numChannels, numSamples, events))
            return (error = "processing failed: " + juce::String (instrument->getLastError())), false;

        if (! writer->writeFromAudioSampleBuffer (block, 0, numSamples))
            return (error = "cannot write output file (disk full?): " + options.output.getFullPathName()), false;

        // Reports on every 64th block, starting with the first. The fraction is taken from the
        // block's start, so it stays below 1 here.
        if (progress && (position / options.blockSize) % 64 == 0)
            progress ((double) position / (double) totalSamples);
    }

    // Saved after the last block, so it holds the state the playing led to, and before the
    // instrument is released.
    if (options.saveState != juce::File() && ! saveStateFile (*instrument, options.saveState, error))
        return false;

    instrument->release();

    // Flushed explicitly because the destructor cannot report a failed write.
    if (! writer->flush())
        return (error = "cannot write output file: " + options.output.getFullPathName()), false;

    // Destroying the writer closes the file, which has to happen before it is moved.
    writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        return (error = "cannot write output file: " + options.output.getFullPathName()), false;

    if (progress)
        progress (1.0);

    return true;
}
} // namespace kaldro5::render
