/*
 * Drives a hosted instrument the way a host does, block by block, and gives the tests ways to
 * inspect or edit what comes out. Timed events are sorted into blocks and handed to the
 * instrument, whose output is gathered into one buffer. Rendering doesn't reset the instrument, so
 * notes and controllers carry over from one call to the next. The chunk functions read the XML
 * text in a saved state and rebuild the state around an edited one. The scratch install changes
 * the working directory of the whole process while it lives.
 */
#include "HostedSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hostedtests
{
juce::File shippedBankFile()
{
    return moduletests::builtBundle().getChildFile ("Contents/Resources/KALDRO5/KALDRO5.sfz");
}

std::vector<kaldro5::hosting::MidiEvent> eventsInBlock (
    const std::vector<std::pair<double, kaldro5::hosting::MidiEvent>>& events, int pos, int n, double sampleRate)
{
    std::vector<kaldro5::hosting::MidiEvent> inBlock;

    for (const auto& [time, event] : events)
    {
        const auto at = (int) std::lround (time * sampleRate);

        if (at >= pos && at < pos + n)
        {
            auto e = event;
            e.sampleOffset = at - pos;
            inBlock.push_back (e);
        }
    }

    return inBlock;
}

juce::AudioBuffer<float> render (kaldro5::hosting::HostedInstrument& instrument, double seconds,
                                 std::vector<std::pair<double, kaldro5::hosting::MidiEvent>> events, double sampleRate,
                                 int blockSize)
{
    const auto total = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> out (2, total);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int pos = 0; pos < total; pos += blockSize)
    {
        // The last block may be short: 44100 samples in blocks of 256 end with one of 68.
        const auto n = std::min (blockSize, total - pos);
        const auto inBlock = eventsInBlock (events, pos, n, sampleRate);
        block.clear();
        EXPECT_TRUE (instrument.process (block.getArrayOfWritePointers(), 2, n, inBlock));
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, pos, block, ch, 0, n);
    }
    return out;
}

std::string chunkText (const kaldro5::hosting::InstrumentState& state)
{
    const auto* bytes = state.component.data();
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    return std::string ((const char*) bytes + 8, length);
}

kaldro5::hosting::InstrumentState withChunkElement (const kaldro5::hosting::InstrumentState& state,
                                                    const std::string& tagStart, const std::string& element)
{
    auto text = chunkText (state);
    const auto start = text.find (tagStart);
    EXPECT_NE (start, std::string::npos) << text;
    if (start == std::string::npos)
        return state;
    // The element is taken to end at the first "/>" after its start, so it must be self-closing.
    const auto end = text.find ("/>", start) + 2;
    text.replace (start, end - start, element);

    // Eight bytes of header, the text and its closing zero; the stated length leaves the zero out.
    const auto oldChunkSize = 8 + chunkText (state).size() + 1;
    juce::MemoryOutputStream out;
    out.write (state.component.data(), 4);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.write (state.component.data() + oldChunkSize, state.component.size() - oldChunkSize);

    auto result = state;
    const auto* data = static_cast<const uint8_t*> (out.getData());
    result.component.assign (data, data + out.getDataSize());
    return result;
}

double levelDb (const juce::AudioBuffer<float>& out)
{
    // JUCE's default floor is -100 dB; the lower one keeps very quiet levels apart from silence.
    return juce::Decibels::gainToDecibels (testaudio::rms (out, 0, out.getNumSamples()), -200.0f);
}

juce::AudioBuffer<float> playHeldNote (kaldro5::hosting::HostedInstrument& target, int key, int velocity,
                                       double sampleRate, int blockSize)
{
    using kaldro5::hosting::MidiEvent;
    constexpr int allNotesOff = 123;
    auto out = render (target, 0.4, { { 0.0, MidiEvent::noteOn (0, 0, key, (float) velocity / 127.0f) } }, sampleRate,
                       blockSize);
    // Event times start again at zero here, which is the moment the first rendering stopped.
    render (target, 0.3,
            { { 0.0, MidiEvent::noteOff (0, 0, key) }, { 0.0, MidiEvent::controller (0, 0, allNotesOff, 1.0f) } },
            sampleRate, blockSize);
    return out;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    // Comparing bytes tells 0.0 from -0.0, which == would not.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples())
            != 0)
            return false;

    return true;
}

ScratchInstall::ScratchInstall()
    : bundleCopy (scratch.file ("plugins/KALDRO5 Vessmor.vst3")),
      previousDirectory (juce::File::getCurrentWorkingDirectory())
{
    EXPECT_TRUE (moduletests::builtBundle().isDirectory()) << "set KALDRO5_VST3 to the built bundle";
    EXPECT_TRUE (moduletests::builtBundle().copyDirectoryTo (bundleCopy));
    bundleCopy.getChildFile ("Contents/Resources/KALDRO5").deleteRecursively();

    // This also creates the session folder above it, which must exist before it can become the
    // working directory.
    bankFolder().createDirectory();
    scratch.file ("session").setAsCurrentWorkingDirectory();
}

ScratchInstall::~ScratchInstall()
{
    // Runs before the members are destroyed, so the process has left the scratch folder by then.
    previousDirectory.setAsCurrentWorkingDirectory();
}

std::shared_ptr<kaldro5::hosting::HostedModule> ScratchInstall::loadModule() const
{
    return moduletests::loadModule (bundleCopy);
}
} // namespace hostedtests
