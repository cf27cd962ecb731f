// What a listener hears from the LV2 plug-in: a copy of the built bundle carrying a generated bank in
// its Resources folder, run by a host through lilv; notes come out at their pitch and level, and the
// Volume parameter set through the host's patch messages changes the level.

#include "Lv2Host.h"
#include "TestAudio.h"
#include "plugin/ParameterIds.h"
#include "tuning/Temperaments.h"

#include "../tuning/ScalaFixtures.h"
#include "Pitch.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using lv2tests::ControlMessage;

constexpr double rate = 44100.0;
constexpr int blockSize = 256;
constexpr const char* pluginUri = "https://www.vessmor.com/plugins/kaldro5-vessmor";

int frames (double seconds)
{
    return (int) std::lround (seconds * rate);
}

/** Runs the instrument for a while in blocks, each message delivered in the block where it falls. */
juce::AudioBuffer<float> render (lv2tests::Lv2Instrument& instrument, double seconds,
                                 const std::vector<std::pair<double, ControlMessage>>& messages)
{
    juce::AudioBuffer<float> out (2, frames (seconds));
    out.clear();

    for (int pos = 0; pos < out.getNumSamples(); pos += blockSize)
    {
        const auto n = std::min (blockSize, out.getNumSamples() - pos);
        std::vector<ControlMessage> inBlock;
        for (const auto& [time, message] : messages)
            if (const auto at = frames (time); at >= pos && at < pos + n)
            {
                inBlock.push_back (message);
                inBlock.back().frame = at - pos;
            }
        instrument.run (out.getWritePointer (0, pos), out.getWritePointer (1, pos), n, inBlock);
    }
    return out;
}

/** A scratch copy of the built bundle whose bank is a 440 Hz sine on notes 40 to 90 (root 69) instead of
    the shipped piano: the plug-in must find it inside its own bundle.
*/
class Lv2GeneratedBank : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<testaudio::ScratchFolder>();
        const auto copy = scratch->file ("lv2/KALDRO5 Vessmor.lv2");
        ASSERT_TRUE (lv2tests::builtLv2Bundle().copyDirectoryTo (copy));

        const auto bankFolder = copy.getChildFile ("Resources/KALDRO5");
        bankFolder.deleteRecursively();
        ASSERT_TRUE (testaudio::writeAudioFile (bankFolder.getChildFile ("a440.wav"),
                                                testaudio::makeSine (1, frames (3.0), rate, 440.0, 0.5f), rate));
        bankFolder.getChildFile ("KALDRO5.sfz")
            .replaceWithText ("<region> sample=a440.wav lokey=40 hikey=90 pitch_keycenter=69\n");

        bundle = std::make_unique<lv2tests::LoadedBundle> (copy);
    }

    static void TearDownTestSuite()
    {
        bundle.reset();
        scratch.reset();
    }

    void SetUp() override
    {
        const auto* plugin = bundle->plugin (pluginUri);
        ASSERT_NE (plugin, nullptr);
        std::string error;
        instrument = lv2tests::Lv2Instrument::create (*bundle, *plugin, rate, blockSize, error);
        ASSERT_NE (instrument, nullptr) << error;
    }

    /** The level of a tone in the left and right outputs between two times. */
    static std::pair<double, double> toneLevels (const juce::AudioBuffer<float>& out, double from, double to,
                                                 double frequency)
    {
        return { testaudio::toneAmplitude (out.getReadPointer (0, frames (from)), frames (to - from), rate, frequency),
                 testaudio::toneAmplitude (out.getReadPointer (1, frames (from)), frames (to - from), rate,
                                           frequency) };
    }

    static inline std::unique_ptr<testaudio::ScratchFolder> scratch;
    static inline std::unique_ptr<lv2tests::LoadedBundle> bundle;
    std::unique_ptr<lv2tests::Lv2Instrument> instrument;
};
} // namespace

TEST_F (Lv2GeneratedBank, NotesSoundAtTheirPitchAndLevel)
{
    struct Case
    {
        int note;
        double frequency;
    };
    // The generated sine at 0.5 peak, through the default Volume of -6 dB.
    const auto fullLevel = 0.5 * juce::Decibels::decibelsToGain (-6.0);

    for (const auto& c : { Case { 69, 440.0 }, Case { 81, 880.0 }, Case { 62, 440.0 * std::pow (2.0, -7.0 / 12.0) } })
    {
        const auto out = render (
            *instrument, 0.5,
            { { 0.0, ControlMessage::noteOn (0, c.note, 127) }, { 0.45, ControlMessage::noteOff (0, c.note) } });
        EXPECT_NEAR (testaudio::estimateFrequency (out.getReadPointer (0, frames (0.05)), frames (0.35), rate),
                     c.frequency, c.frequency * 0.002)
            << "note " << c.note;
        const auto [left, right] = toneLevels (out, 0.1, 0.4, c.frequency);
        EXPECT_NEAR (left, fullLevel, 0.02) << "note " << c.note;
        EXPECT_NEAR (right, fullLevel, 0.02) << "note " << c.note;
        EXPECT_TRUE (testaudio::allFinite (out));
        render (*instrument, 0.3, {}); // let the release finish
    }
}

TEST_F (Lv2GeneratedBank, NotesOutsideTheGeneratedBankAreSilent)
{
    // The shipped piano sounds on every one of these keys: silence shows the bundle's own bank is played.
    for (int note : { 21, 39, 91, 108 })
    {
        const auto out = render (*instrument, 0.2, { { 0.0, ControlMessage::noteOn (0, note, 127) } });
        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "note " << note;
    }
}

TEST_F (Lv2GeneratedBank, VolumeSetByTheHostChangesTheLevel)
{
    const auto volume = std::string (pluginUri) + ":" + ParameterIds::volumeDb;

    for (const float db : { -20.0f, 0.0f, 6.0f })
    {
        const auto out = render (*instrument, 0.5,
                                 { { 0.0, ControlMessage::setParameter (0, volume, db) },
                                   { 0.1, ControlMessage::noteOn (0, 69, 127) },
                                   { 0.45, ControlMessage::noteOff (0, 69) } });
        const auto [left, right] = toneLevels (out, 0.2, 0.4, 440.0);
        const auto expected = 0.5 * juce::Decibels::decibelsToGain ((double) db);
        EXPECT_NEAR (left, expected, expected * 0.05) << db << " dB";
        EXPECT_NEAR (right, expected, expected * 0.05) << db << " dB";
        render (*instrument, 0.3, {});
    }
}

TEST_F (Lv2GeneratedBank, ASavedSessionRestoresVolumeAndReverb)
{
    const auto volume = std::string (pluginUri) + ":" + ParameterIds::volumeDb;
    const auto reverb = std::string (pluginUri) + ":" + ParameterIds::reverbMix;
    const auto* plugin = bundle->plugin (pluginUri);

    // The note ends at 0.3 s and its release by 0.48 s: after that only a reverb's tail sounds.
    const std::vector<std::pair<double, ControlMessage>> note { { 0.0, ControlMessage::noteOn (0, 69, 127) },
                                                                { 0.3, ControlMessage::noteOff (0, 69) } };
    const auto levels = [] (const juce::AudioBuffer<float>& out)
    {
        return std::pair { juce::Decibels::gainToDecibels (testaudio::rms (out, frames (0.1), frames (0.15))),
                           testaudio::rms (out, frames (0.5), frames (0.1)) };
    };

    // The session as saved: Volume and Reverb changed from their defaults by the host.
    render (*instrument, 0.05,
            { { 0.0, ControlMessage::setParameter (0, volume, -20.0f) },
              { 0.0, ControlMessage::setParameter (0, reverb, 30.0f) } });
    const auto saved = instrument->saveState (*bundle, *plugin);
    ASSERT_FALSE (saved.empty());
    const auto [savedLevel, savedTail] = levels (render (*instrument, 0.8, note));

    // The session opened again: a new instance, given the saved state before it plays.
    std::string error;
    auto reopened = lv2tests::Lv2Instrument::create (*bundle, *plugin, rate, blockSize, error);
    ASSERT_NE (reopened, nullptr) << error;
    ASSERT_TRUE (reopened->restoreState (*bundle, saved));
    const auto [level, tail] = levels (render (*reopened, 0.8, note));

    // A new instance left at its defaults (-6 dB, no reverb) for comparison.
    auto fresh = lv2tests::Lv2Instrument::create (*bundle, *plugin, rate, blockSize, error);
    ASSERT_NE (fresh, nullptr) << error;
    const auto [defaultLevel, defaultTail] = levels (render (*fresh, 0.8, note));

    EXPECT_NEAR (level, savedLevel, 0.2f);
    EXPECT_LT (savedLevel - defaultLevel, -10.0f); // -20 dB against -6 dB, with the reverb added
    EXPECT_GT (tail, savedTail * 0.5f);
    EXPECT_LT (tail, savedTail * 2.0f);
    EXPECT_GT (savedTail, 1e-5f);
    EXPECT_EQ (defaultTail, 0.0f);
}

namespace
{
// The processor's chunk inside a saved session: the framework keeps it as its own base64 text.
struct SessionChunk
{
    size_t start = std::string::npos, length = 0;
    juce::MemoryBlock chunk;
};

SessionChunk findChunk (const std::string& session)
{
    SessionChunk found;
    for (auto quote = session.find ('"'); quote != std::string::npos; quote = session.find ('"', quote + 1))
    {
        const auto end = session.find ('"', quote + 1);
        if (end == std::string::npos)
            break;
        const juce::String text (session.substr (quote + 1, end - quote - 1));
        juce::MemoryBlock block;
        if (text.containsOnly ("0123456789.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+")
            && text.containsChar ('.') && block.fromBase64Encoding (text) && block.getSize() > 8
            && std::memcmp (block.getData(), "VC2!", 4) == 0)
            return { quote + 1, end - quote - 1, block };
        quote = end;
    }
    return found;
}

std::string chunkXml (const juce::MemoryBlock& chunk)
{
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4);
    return std::string (static_cast<const char*> (chunk.getData()) + 8, length);
}
} // namespace

namespace
{
// The session with its chunk's text replaced, as a host keeps it.
std::string withChunkXml (const std::string& saved, const std::string& xml)
{
    juce::MemoryOutputStream chunk;
    chunk.write ("VC2!", 4);
    chunk.writeInt ((int) xml.size());
    chunk.write (xml.data(), xml.size());
    chunk.writeByte (0);
    const auto found = findChunk (saved);
    auto session = saved;
    session.replace (found.start, found.length, chunk.getMemoryBlock().toBase64Encoding().toStdString());
    return session;
}
} // namespace

TEST_F (Lv2GeneratedBank, ASavedSessionCarriesTheTouch)
{
    const auto* plugin = bundle->plugin (pluginUri);
    const auto saved = instrument->saveState (*bundle, *plugin);
    const auto found = findChunk (saved);
    ASSERT_NE (found.start, std::string::npos) << saved;

    // The session as a host keeps it, with the touch set to play 20 to 100 as the whole range.
    auto xml = chunkXml (found.chunk);
    const auto touchAt = xml.find ("<TOUCH");
    ASSERT_NE (touchAt, std::string::npos) << xml;
    xml.replace (touchAt, xml.find ("/>", touchAt) + 2 - touchAt,
                 "<TOUCH softest=\"20\" hardest=\"100\" shape=\"0\"/>");
    const auto session = withChunkXml (saved, xml);

    std::string error;
    auto reopened = lv2tests::Lv2Instrument::create (*bundle, *plugin, rate, blockSize, error);
    ASSERT_NE (reopened, nullptr) << error;
    ASSERT_TRUE (reopened->restoreState (*bundle, session));

    const auto note = [] (int velocity)
    {
        return std::vector<std::pair<double, ControlMessage>> { { 0.0, ControlMessage::noteOn (0, 69, velocity) },
                                                                { 0.2, ControlMessage::noteOff (0, 69) } };
    };
    const auto same = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < 2; ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples())
                != 0)
                return false;
        return true;
    };

    for (const auto& [received, playsAs] : { std::pair { 100, 127 }, { 120, 127 }, { 60, 64 }, { 10, 1 } })
    {
        const auto touched = render (*reopened, 0.5, note (received));
        const auto expected = render (*instrument, 0.5, note (playsAs));
        EXPECT_GT (testaudio::rms (expected, 0, frames (0.2)), 1e-4f) << received;
        EXPECT_TRUE (same (touched, expected)) << received << " should play as " << playsAs;
    }

    // Saved again, the session still carries it.
    const auto again = findChunk (reopened->saveState (*bundle, *plugin));
    ASSERT_NE (again.start, std::string::npos);
    EXPECT_NE (chunkXml (again.chunk).find ("<TOUCH softest=\"20\" hardest=\"100\" shape=\"0\"/>"), std::string::npos)
        << chunkXml (again.chunk);
}

namespace
{
// A session whose chunk holds the tuning element given in place of the one the instrument saved.
std::string sessionWithTuning (const std::string& saved, const std::string& tuningElement)
{
    const auto found = findChunk (saved);
    auto xml = chunkXml (found.chunk);
    const auto tuningAt = xml.find ("<TUNING");
    const auto tuningEnd = xml.find ("</PARAMETERS>", tuningAt);
    xml.replace (tuningAt, tuningEnd - tuningAt, tuningElement);
    return withChunkXml (saved, xml);
}
} // namespace

// A temperament and a Scala tuning carried in a session: the reopened instance plays its keys at the
// tuning's pitches (the generated bank's A440 transposed by the key's ratio), and saves the tuning again.
TEST_F (Lv2GeneratedBank, ASavedSessionCarriesTheTuning)
{
    const auto* plugin = bundle->plugin (pluginUri);
    const auto saved = instrument->saveState (*bundle, *plugin);
    ASSERT_NE (findChunk (saved).start, std::string::npos) << saved;

    const auto mapping = scalafixtures::mappingCases()[0];
    const auto werckmeister = tuning::temperamentOffsets (tuning::Temperament::werckmeister3, 0);

    struct Case
    {
        std::string element;
        int key;
        double expectedHz;
        const char* savedAgain; // what the session saved again must hold
    };

    const std::vector<Case> cases {
        { "<TUNING a4=\"442.0\" temperament=\"werckmeister3\" key=\"0\"/>", 64,
          442.0 * std::pow (2.0, (werckmeister[4] - 500.0) / 1200.0), "temperament=\"werckmeister3\"" },
        { "<TUNING a4=\"442.0\" temperament=\"scala\" key=\"0\"><SCL file=\"diatonic.scl\">" + mapping.scl()
              + "</SCL><KBM file=\"diatonic.kbm\">" + mapping.kbm() + "</KBM></TUNING>",
          60, *mapping.expectedHz (60, 442.0), "<KBM file=\"diatonic.kbm\">" },
    };

    for (const auto& c : cases)
    {
        std::string error;
        auto reopened = lv2tests::Lv2Instrument::create (*bundle, *plugin, rate, blockSize, error);
        ASSERT_NE (reopened, nullptr) << error;
        ASSERT_TRUE (reopened->restoreState (*bundle, sessionWithTuning (saved, c.element)));

        const auto out = render (*reopened, 1.0, { { 0.0, ControlMessage::noteOn (0, c.key, 100) } });
        const auto heard =
            pitch::fittedFrequency (out.getReadPointer (0, frames (0.2)), frames (0.5), rate, c.expectedHz, 60.0);
        EXPECT_NEAR (1200.0 * std::log2 (heard / c.expectedHz), 0.0, 0.1) << c.element << ": " << heard << " Hz";

        const auto again = findChunk (reopened->saveState (*bundle, *plugin));
        ASSERT_NE (again.start, std::string::npos);
        EXPECT_NE (chunkXml (again.chunk).find (c.savedAgain), std::string::npos) << chunkXml (again.chunk);
    }
}

TEST_F (Lv2GeneratedBank, ASavedSessionCarriesTheRoom)
{
    const auto* plugin = bundle->plugin (pluginUri);
    const auto saved = instrument->saveState (*bundle, *plugin);
    const auto found = findChunk (saved);
    ASSERT_NE (found.start, std::string::npos) << saved;

    // The session as a host keeps it, at Reverb 100 %, in the classic room or the concert hall.
    const auto sessionWith = [&] (const std::string& room)
    {
        auto xml = chunkXml (found.chunk);
        const auto roomAt = xml.find ("<ROOM");
        EXPECT_NE (roomAt, std::string::npos) << xml;
        xml.replace (roomAt, xml.find ("/>", roomAt) + 2 - roomAt, "<ROOM name=\"" + room + "\"/>");
        const auto reverbAt = xml.find ("id=\"reverbMix\" value=\"");
        EXPECT_NE (reverbAt, std::string::npos) << xml;
        const auto valueAt = reverbAt + std::string ("id=\"reverbMix\" value=\"").size();
        xml.replace (valueAt, xml.find ('"', valueAt) - valueAt, "100.0");
        return withChunkXml (saved, xml);
    };

    const std::vector<std::pair<double, ControlMessage>> note { { 0.0, ControlMessage::noteOn (0, 69, 100) },
                                                                { 0.2, ControlMessage::noteOff (0, 69) } };
    std::map<std::string, juce::AudioBuffer<float>> played;
    for (const std::string room : { "classic", "hall" })
    {
        std::string error;
        auto reopened = lv2tests::Lv2Instrument::create (*bundle, *plugin, rate, blockSize, error);
        ASSERT_NE (reopened, nullptr) << error;
        ASSERT_TRUE (reopened->restoreState (*bundle, sessionWith (room)));
        played[room] = render (*reopened, 2.0, note);

        const auto again = findChunk (reopened->saveState (*bundle, *plugin));
        ASSERT_NE (again.start, std::string::npos);
        EXPECT_NE (chunkXml (again.chunk).find ("<ROOM name=\"" + room + "\"/>"), std::string::npos)
            << chunkXml (again.chunk);
    }

    // The hall rings on long after the classic room (a decay of about 1 s) has died away: 1.4 s after the
    // note ended, 84 dB of the classic room's decay are gone and 42 dB of the hall's.
    const auto late = [&] (const std::string& room)
    { return testaudio::rms (played[room], frames (1.6), frames (0.2)); };
    const auto held = [&] (const std::string& room)
    { return testaudio::rms (played[room], frames (0.05), frames (0.1)); };
    EXPECT_GT (juce::Decibels::gainToDecibels (late ("hall") / held ("hall")), -55.0f);
    EXPECT_LT (late ("classic"), late ("hall") * 0.1f);
}
