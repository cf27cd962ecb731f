/*
 * Checks that the plugin's saved state survives a save and restore, and that a damaged chunk
 * changes only what it may. A test either saves a processor to a block or builds a chunk by hand
 * from XML text, restores it into another processor, then reads back the parameters, the touch and
 * the room. The receiving processor is usually set beforehand to values the chunk does not hold,
 * so that restored, kept and default values can be told apart. Two tests restore repeatedly while
 * a second thread runs processBlock, and share only atomics and the processor with it.
 */
#include "plugin/Kaldro5AudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "plugin/StateChunk.h"
#include "touch/TouchCurve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// Takes the value in the parameter's own unit, such as decibels, and converts it to the 0 to 1
// range that setValueNotifyingHost expects. The id must name an existing parameter, because the
// pointer is used unchecked.
void setParameter (Kaldro5AudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Reads the atomic that the audio thread test also loads, in decibels rather than 0 to 1, so a
// restore is checked at the value itself and not only in the parameter tree.
float volume (Kaldro5AudioProcessor& p)
{
    return p.volumeDbValue->load();
}
float reverb (Kaldro5AudioProcessor& p)
{
    return p.reverbMixValue->load();
}

juce::MemoryBlock save (Kaldro5AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** A chunk as the state format lays it out: magic, stated length, the text, a zero byte. */
juce::MemoryBlock chunk (const juce::String& xml, juce::uint32 magic = 0x21324356,
                         std::optional<juce::uint32> statedLength = {})
{
    // writeInt stores little-endian, so the magic and the length take the first 8 bytes in the
    // order the layout test reads them. A stated length replaces only the number in the header;
    // the text and the zero byte are still written in full, which lets a case lie about the length
    // alone.
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) statedLength.value_or ((juce::uint32) xml.getNumBytesAsUTF8()));
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Puts one space, not a line break, between the XML declaration and the root, as the layout test
// requires of a real save. The children go in unescaped, so they must already be well-formed
// unless a case wants otherwise.
juce::String tree (const juce::String& rootTag, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + ">" + children + "</" + rootTag + ">";
}

// The tolerance absorbs the rounding from converting a value to 0 to 1 and back. It is far smaller
// than the gaps between the allowed values, so a value in between is still caught.
bool isOneOf (float value, std::initializer_list<float> allowed)
{
    for (auto a : allowed)
        if (std::abs (value - a) < 1e-3f)
            return true;
    return false;
}

// Values the instances below never hold before a restore: a chunk refused whole must leave them unseen.
const juce::String bothParams = "<PARAM id=\"volumeDb\" value=\"-3.0\"/><PARAM id=\"reverbMix\" value=\"9.0\"/>";
} // namespace

TEST (SavedState, ChunkLayout)
{
    Kaldro5AudioProcessor p;
    // The value -12.5 has an exact binary form, so the text can be compared literally below. The
    // reverb is left alone to show that an untouched parameter is written too.
    setParameter (p, ParameterIds::volumeDb, -12.5f);
    const auto block = save (p);

    // Nine bytes are the 8 of the header and the closing zero. The check must stop the test here,
    // since the reads and the subtractions of 9 below rely on that size.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (std::string ((const char*) bytes, 4), "VC2!");
    // The stated length counts the text alone, without the header or the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text ((const char*) bytes + 8, block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"volumeDb\" value=\"-12.5\"/>")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"reverbMix\" value=\"0.0\"/>")) << text;

    // The chunk replaces whatever the host's block held.
    juce::MemoryBlock reused (4096, true);
    // The block starts larger than the chunk, with 4096 zero bytes, so appending to it or failing
    // to shrink it would break the equality.
    p.getStateInformation (reused);
    EXPECT_EQ (reused, block);
}

TEST (SavedState, RoundTripIntoAFreshInstance)
{
    Kaldro5AudioProcessor fresh;
    Kaldro5AudioProcessor restored;
    setParameter (restored, ParameterIds::volumeDb, 3.0f);
    setParameter (restored, ParameterIds::reverbMix, 80.0f);
    // The fresh state holds the defaults, -6 dB and 0 %. Restoring it over 3 dB and 80 % shows
    // that defaults are written out and applied, not treated as nothing to restore.
    const auto freshState = save (fresh);
    restored.setStateInformation (freshState.getData(), (int) freshState.getSize());
    EXPECT_FLOAT_EQ (volume (restored), -6.0f);
    EXPECT_FLOAT_EQ (reverb (restored), 0.0f);

    // The value -33.3 has no exact float form, so it is compared with a tolerance. The second save
    // must still match byte for byte, so repeated saving and loading does not let the text drift.
    Kaldro5AudioProcessor changed;
    setParameter (changed, ParameterIds::volumeDb, -33.3f);
    setParameter (changed, ParameterIds::reverbMix, 57.0f);
    const auto changedState = save (changed);
    Kaldro5AudioProcessor other;
    other.setStateInformation (changedState.getData(), (int) changedState.getSize());
    EXPECT_NEAR (volume (other), -33.3f, 1e-4f);
    EXPECT_FLOAT_EQ (reverb (other), 57.0f);
    EXPECT_EQ (save (other), changedState);
}

TEST (SavedState, AcceptedAndIgnoredChunks)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        float volume, reverb; // expected afterwards; the instance starts at -20 dB and 40 %
    };

    // The 30 bytes removed are the closing zero, the 13 characters of the root's end tag and the
    // last 16 of the reverbMix entry, so the XML breaks off inside an attribute. The header still
    // states the full length.
    auto truncated = chunk (tree ("PARAMETERS", bothParams));
    truncated.setSize (truncated.getSize() - 30);

    const auto valid =
        chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\" value=\"-1.0\"/><PARAM id=\"reverbMix\" value=\"5.0\"/>"));
    // The text is complete and only the header is wrong. Set against the truncated case, this
    // shows that a length beyond the bytes present is not itself a reason to refuse a chunk.
    auto overstated =
        chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\" value=\"-1.0\"/><PARAM id=\"reverbMix\" value=\"5.0\"/>"),
               0x21324356, 100000);
    overstated.setSize (overstated.getSize() - 1); // no terminating zero either

    // A correct magic and a nonzero length with no text behind them, the boundary where a chunk is
    // header only.
    juce::MemoryBlock eightBytes;
    eightBytes.append (valid.getData(), 8);

    // The cases above the blank line have a usable tree, and each entry is judged by itself: 99 dB
    // is held to 12, \"3dB\" leaves -20, and \" 7 \" with spaces still reads as 7. The cases below
    // it are refused whole, so both parameters keep their starting values even where the chunk
    // names others.
    const Case cases[] = {
        { "valid", valid, -1.0f, 5.0f },
        { "lower-case root tag", chunk (tree ("parameters", "<PARAM id=\"volumeDb\" value=\"-2.0\"/>")), -2.0f, 40.0f },
        { "length larger than the bytes present", overstated, -1.0f, 5.0f },
        { "tree lacking one parameter", chunk (tree ("PARAMETERS", "<PARAM id=\"reverbMix\" value=\"7.0\"/>")), -20.0f,
          7.0f },
        { "unknown id has no effect", chunk (tree ("PARAMETERS", "<PARAM id=\"cutoff\" value=\"7.0\"/>")), -20.0f,
          40.0f },
        { "values outside the ranges are held to them",
          chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\" value=\"99\"/><PARAM id=\"reverbMix\" value=\"-5\"/>")),
          12.0f, 0.0f },
        { "an entry without a value keeps the current one",
          chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\"/><PARAM id=\"reverbMix\" value=\"7.0\"/>")), -20.0f,
          7.0f },
        { "an empty value keeps the current one",
          chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\" value=\"\"/><PARAM id=\"reverbMix\" value=\"7.0\"/>")),
          -20.0f, 7.0f },
        { "a value that is text keeps the current one",
          chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\" value=\"loud\"/><PARAM id=\"reverbMix\" value=\"7.0\"/>")),
          -20.0f, 7.0f },
        { "a number followed by text keeps the current one",
          chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\" value=\"3dB\"/><PARAM id=\"reverbMix\" value=\" 7 \"/>")),
          -20.0f, 7.0f },
        { "an exponent is a number", chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\" value=\"-1.5e1\"/>")), -15.0f,
          40.0f },

        { "other root tag", chunk (tree ("STATE", bothParams)), -20.0f, 40.0f },
        { "exactly 8 bytes", eightBytes, -20.0f, 40.0f },
        { "wrong magic", chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\" value=\"-1.0\"/>"), 0x21324357), -20.0f,
          40.0f },
        { "zero length", chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\" value=\"-1.0\"/>"), 0x21324356, 0), -20.0f,
          40.0f },
        { "length with the top bit set",
          chunk (tree ("PARAMETERS", "<PARAM id=\"volumeDb\" value=\"-1.0\"/>"), 0x21324356, 0x80000010u), -20.0f,
          40.0f },
        { "truncated XML", truncated, -20.0f, 40.0f },
        { "not XML", chunk ("PARAMETERS volumeDb=-1"), -20.0f, 40.0f },
        { "empty", juce::MemoryBlock(), -20.0f, 40.0f },
    };

    for (const auto& c : cases)
    {
        Kaldro5AudioProcessor p;
        // The starting values differ from the defaults of -6 and 0 and from the numbers in the
        // chunks. A result of -20 and 40 therefore means kept, not reset or restored.
        setParameter (p, ParameterIds::volumeDb, -20.0f);
        setParameter (p, ParameterIds::reverbMix, 40.0f);

        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_NEAR (volume (p), c.volume, 1e-4f) << c.name;
        EXPECT_NEAR (reverb (p), c.reverb, 1e-4f) << c.name;
    }
}

TEST (SavedState, RestoringWhileTheAudioThreadReadsIsNeverTorn)
{
    Kaldro5AudioProcessor p;
    p.prepareToPlay (44100.0, 256);

    // Two states whose values are far apart; anything else seen by the audio thread would be torn.
    Kaldro5AudioProcessor a, b;
    setParameter (a, ParameterIds::volumeDb, -50.0f);
    setParameter (a, ParameterIds::reverbMix, 10.0f);
    setParameter (b, ParameterIds::volumeDb, 6.0f);
    setParameter (b, ParameterIds::reverbMix, 90.0f);
    // The third state is p's own defaults, which is why -6 and 0 are among the values allowed
    // below. The states are saved before the audio thread starts, so saving takes no part in the
    // race.
    const juce::MemoryBlock states[] = { save (a), save (b), save (p) };

    std::atomic<bool> stop { false };
    std::atomic<int> unexpected { 0 }, blocks { 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (! stop)
            {
                p.processBlock (buffer, midi);
                // The two values are loaded and checked separately. A volume from one state beside
                // a reverb from another is accepted; only a value that belongs to none of the
                // three states counts as unexpected.
                const auto v = p.volumeDbValue->load();
                const auto r = p.reverbMixValue->load();
                if (! isOneOf (v, { -50.0f, 6.0f, -6.0f }) || ! isOneOf (r, { 10.0f, 90.0f, 0.0f }))
                    ++unexpected;
                ++blocks;
            }
        });

    // Cycles through the three states 1000 times each, so each restore changes both parameters
    // while blocks are being processed.
    for (int i = 0; i < 3000; ++i)
    {
        const auto& s = states[i % 3];
        p.setStateInformation (s.getData(), (int) s.getSize());
    }

    // Joining before the counters are read makes them final, and lets the buffers and p outlive
    // the thread's use of them. The block count guards against passing without any audio having
    // run.
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (unexpected.load(), 0);
}

//==============================================================================
// The touch travels in the chunk as a child of the parameter tree.

TEST (SavedTouch, TheChunkCarriesTheTouchBesideTheParameters)
{
    Kaldro5AudioProcessor p;
    // Saves anew at each call, so the text shows the settings at that moment. It skips the 8
    // header bytes and leaves out the closing zero.
    auto text = [&]
    {
        const auto block = save (p);
        return juce::String ((const char*) block.getData() + 8, block.getSize() - 9);
    };

    // The settings follow the parameters, each in its own child.
    EXPECT_TRUE (
        text().contains ("<PARAM id=\"volumeDb\" value=\"-6.0\"/><TOUCH softest=\"1\" hardest=\"127\" shape=\"0\"/>"))
        << text();

    p.getTouch().setSettings ({ 20, 100, -0.35 });
    EXPECT_TRUE (text().contains ("<TOUCH softest=\"20\" hardest=\"100\" shape=\"-0.35\"/>")) << text();

    // Into a fresh instance, and saved again byte for byte.
    const auto block = save (p);
    Kaldro5AudioProcessor other;
    other.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (other.getTouch().getSettings(), (touch::TouchSettings { 20, 100, -0.35 }));
    EXPECT_EQ (save (other), block);
}

TEST (SavedTouch, DamagedOrMissingTouchTakesValidValuesOrTheDefaults)
{
    struct Case
    {
        const char* what;
        juce::String children;
        touch::TouchSettings expected;
    };
    // Empty braces expect default settings. Out of range values are held to the limits, so -4,
    // 1e39 and 12 give 1, 127 and 1.0, while fractions are rounded, 19.6 to 20. When hardest is
    // not above softest both ends return to 1 and 127, but a valid shape such as 0.25 stays.
    const Case cases[] = {
        { "a project saved before the touch existed", bothParams, {} },
        { "every value", bothParams + "<TOUCH softest=\"30\" hardest=\"110\" shape=\"0.5\"/>", { 30, 110, 0.5 } },
        { "lower-case tag", bothParams + "<touch softest=\"30\" hardest=\"110\" shape=\"0.5\"/>", { 30, 110, 0.5 } },
        { "before the parameters", "<TOUCH softest=\"30\"/>" + bothParams, { 30, 127, 0.0 } },
        { "no values", bothParams + "<TOUCH/>", {} },
        { "not numbers", bothParams + "<TOUCH softest=\"soft\" hardest=\"\" shape=\"nan\"/>", {} },
        { "out of range", bothParams + "<TOUCH softest=\"-4\" hardest=\"1e39\" shape=\"12\"/>", { 1, 127, 1.0 } },
        { "fractions",
          bothParams + "<TOUCH softest=\"19.6\" hardest=\"100.4\" shape=\"-0.4999\"/>",
          { 20, 100, -0.5 } },
        { "hardest below softest",
          bothParams + "<TOUCH softest=\"100\" hardest=\"20\" shape=\"0.25\"/>",
          { 1, 127, 0.25 } },
        { "hardest equal to softest", bothParams + "<TOUCH softest=\"64\" hardest=\"64\"/>", {} },
        { "the first of two counts", bothParams + "<TOUCH softest=\"40\"/><TOUCH softest=\"50\"/>", { 40, 127, 0.0 } },
        { "a parameter's attributes on it",
          bothParams + "<TOUCH id=\"volumeDb\" value=\"-50\" hardest=\"90\"/>",
          { 1, 90, 0.0 } },
    };

    for (const auto& c : cases)
    {
        Kaldro5AudioProcessor p;
        // None of these three numbers is expected by a case, so a leftover shows at once. A
        // missing touch must give the defaults here, unlike a missing parameter, which keeps its
        // current value.
        p.getTouch().setSettings ({ 5, 60, 0.9 }); // whatever the instance held before
        const auto block = chunk (tree ("PARAMETERS", c.children));
        p.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (p.getTouch().getSettings(), c.expected) << c.what;
        // Damage in the touch must not stop the parameters from restoring. In the last case this
        // also shows that an id and value on the TOUCH element are not taken for a volume of -50.
        EXPECT_FLOAT_EQ (volume (p), -3.0f) << c.what;
        EXPECT_FLOAT_EQ (reverb (p), 9.0f) << c.what;
    }

    // A chunk refused whole leaves the touch as it was, as it leaves the parameters.
    Kaldro5AudioProcessor p;
    p.getTouch().setSettings ({ 5, 60, 0.9 });
    // The touch entry itself is valid; only the root tag is wrong. The tag must therefore be
    // checked before the touch is applied.
    const auto refused = chunk (tree ("STATE", bothParams + "<TOUCH softest=\"30\"/>"));
    p.setStateInformation (refused.getData(), (int) refused.getSize());
    EXPECT_EQ (p.getTouch().getSettings(), (touch::TouchSettings { 5, 60, 0.9 }));
}

TEST (SavedTouch, TheParametersRestoreAsEarlierVersionsRestoreThemWithTheTouchBeside)
{
    // Earlier versions rebuild the tree from the chunk's parameter children alone, through this same
    // function, unchanged: a chunk that carries the touch gives them the parameters and nothing else.
    Kaldro5AudioProcessor author;
    setParameter (author, ParameterIds::volumeDb, -17.0f);
    setParameter (author, ParameterIds::reverbMix, 42.0f);
    author.getTouch().setSettings ({ 25, 105, 0.5 });
    const auto block = save (author);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // Without this the test could pass for the wrong reason: a chunk with no touch would also
    // rebuild into parameters alone.
    ASSERT_NE (xml->getChildByName ("TOUCH"), nullptr);

    Kaldro5AudioProcessor earlier;
    const auto rebuilt = statechunk::rebuildParameterTree (*xml, earlier.parameters);
    // The two children are the volume and the reverb. A third would mean that the touch had
    // slipped into the parameter tree.
    EXPECT_EQ (rebuilt.getNumChildren(), 2);
    EXPECT_FALSE (rebuilt.getChildWithName ("TOUCH").isValid());
    // Puts the rebuilt tree into the live parameters, so the checks below cover the values the
    // processor reads and not only the tree's contents.
    earlier.parameters.replaceState (rebuilt);
    EXPECT_NEAR (volume (earlier), -17.0f, 1e-4f);
    EXPECT_FLOAT_EQ (reverb (earlier), 42.0f);
}

//==============================================================================
// The room travels in the chunk as a child of the parameter tree, beside the touch.

TEST (SavedRoom, TheChunkCarriesTheRoomAndAFreshInstanceHasTheClassicOne)
{
    Kaldro5AudioProcessor p;
    auto text = [&]
    {
        const auto block = save (p);
        return juce::String ((const char*) block.getData() + 8, block.getSize() - 9);
    };

    EXPECT_EQ (p.getRoom(), rooms::RoomKind::classic);
    // Also fixes the order, with the room directly after the touch's last attribute. The default
    // room is written by name rather than left out.
    EXPECT_TRUE (text().contains ("shape=\"0\"/><ROOM name=\"classic\"/>")) << text();

    for (const auto room : rooms::allRooms)
    {
        p.setRoom (room);
        const auto expected = "<ROOM name=\"" + juce::String (std::string (rooms::savedName (room))) + "\"/>";
        EXPECT_TRUE (text().contains (expected)) << text();

        const auto block = save (p);
        Kaldro5AudioProcessor other;
        // Starts the receiver in a room other than the saved one: the hall, or the chamber when
        // the hall is being tested. Otherwise the classic room, which a fresh instance already
        // has, would pass even if nothing were restored.
        other.setRoom (room == rooms::RoomKind::hall ? rooms::RoomKind::chamber : rooms::RoomKind::hall);
        other.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (other.getRoom(), room);
        EXPECT_EQ (save (other), block);
    }
}

TEST (SavedRoom, AMissingUnknownOrDamagedRoomIsTheClassicOne)
{
    struct Case
    {
        const char* what;
        juce::String children;
        rooms::RoomKind expected;
    };
    // The tag is accepted in lower case, but the name must match its saved form exactly: \"HALL\"
    // and \" hall \" both fall back to the classic room. With two entries the first decides.
    const Case cases[] = {
        { "a project saved before the room existed", bothParams, rooms::RoomKind::classic },
        { "the hall", bothParams + "<ROOM name=\"hall\"/>", rooms::RoomKind::hall },
        { "before the parameters", "<ROOM name=\"cathedral\"/>" + bothParams, rooms::RoomKind::cathedral },
        { "lower-case tag", bothParams + "<room name=\"chamber\"/>", rooms::RoomKind::chamber },
        { "a name no version wrote", bothParams + "<ROOM name=\"stadium\"/>", rooms::RoomKind::classic },
        { "a display name, not a saved one", bothParams + "<ROOM name=\"Concert hall\"/>", rooms::RoomKind::classic },
        { "a name in capitals", bothParams + "<ROOM name=\"HALL\"/>", rooms::RoomKind::classic },
        { "no name", bothParams + "<ROOM/>", rooms::RoomKind::classic },
        { "an empty name", bothParams + "<ROOM name=\"\"/>", rooms::RoomKind::classic },
        { "a number", bothParams + "<ROOM name=\"2\"/>", rooms::RoomKind::classic },
        { "the name with spaces", bothParams + "<ROOM name=\" hall \"/>", rooms::RoomKind::classic },
        { "the first of two counts", bothParams + "<ROOM name=\"hall\"/><ROOM name=\"chamber\"/>",
          rooms::RoomKind::hall },
    };

    for (const auto& c : cases)
    {
        Kaldro5AudioProcessor p;
        // The starting room is the chamber, or the hall where the chamber is expected. It is never
        // the classic one, so each fallback to classic has to be an actual change.
        p.setRoom (c.expected == rooms::RoomKind::chamber ? rooms::RoomKind::hall : rooms::RoomKind::chamber);
        const auto block = chunk (tree ("PARAMETERS", c.children));
        p.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (p.getRoom(), c.expected) << c.what;
        EXPECT_FLOAT_EQ (volume (p), -3.0f) << c.what;
        EXPECT_FLOAT_EQ (reverb (p), 9.0f) << c.what;
    }

    // A chunk refused whole leaves the room as it was, as it leaves the parameters.
    Kaldro5AudioProcessor p;
    // The cathedral is neither the room the chunk names nor the default, so this tells a refused
    // chunk apart from both a restore and a reset.
    p.setRoom (rooms::RoomKind::cathedral);
    const auto refused = chunk (tree ("STATE", bothParams + "<ROOM name=\"hall\"/>"));
    p.setStateInformation (refused.getData(), (int) refused.getSize());
    EXPECT_EQ (p.getRoom(), rooms::RoomKind::cathedral);
}

TEST (SavedRoom, TheParametersRestoreAsEarlierVersionsRestoreThemWithTheRoomBeside)
{
    // Earlier versions rebuild the tree from the chunk's parameter children alone, through this same
    // function, unchanged: a chunk that carries the room gives them the parameters and nothing else.
    Kaldro5AudioProcessor author;
    setParameter (author, ParameterIds::volumeDb, -17.0f);
    setParameter (author, ParameterIds::reverbMix, 42.0f);
    author.setRoom (rooms::RoomKind::cathedral);
    const auto block = save (author);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // Confirms that the room is in the chunk, so that its absence from the rebuilt tree below
    // means it was left out there.
    ASSERT_NE (xml->getChildByName ("ROOM"), nullptr);

    Kaldro5AudioProcessor earlier;
    const auto rebuilt = statechunk::rebuildParameterTree (*xml, earlier.parameters);
    EXPECT_EQ (rebuilt.getNumChildren(), 2);
    EXPECT_FALSE (rebuilt.getChildWithName ("ROOM").isValid());
    earlier.parameters.replaceState (rebuilt);
    EXPECT_NEAR (volume (earlier), -17.0f, 1e-4f);
    EXPECT_FLOAT_EQ (reverb (earlier), 42.0f);
}

TEST (SavedRoom, ChoosingAndRestoringRoomsWhileTheAudioThreadPlaysThem)
{
    // The window chooses rooms and the host restores projects on other threads while the audio thread
    // plays: a room first chosen is made there and handed over whole; the output stays finite.
    Kaldro5AudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    // The mix is 0 by default, so it is raised to bring the room into the output being checked.
    // The saved cathedral state uses the same 80 %, so restoring it changes the room but not the
    // mix.
    setParameter (p, ParameterIds::reverbMix, 80.0f);

    Kaldro5AudioProcessor withCathedral;
    withCathedral.setRoom (rooms::RoomKind::cathedral);
    setParameter (withCathedral, ParameterIds::reverbMix, 80.0f);
    const auto cathedralState = save (withCathedral);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, notFinite { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (3);
            while (! stop)
            {
                p.processBlock (buffer, midi);
                // Checks each sample of both channels after each block, since one infinite or NaN
                // sample is enough to fail the test.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            ++notFinite;
                ++blocks;
            }
        });

    for (int i = 0; i < 200; ++i)
    {
        // The index steps through four rooms, and each seventh step restores the cathedral
        // straight after the choice. As 4 and 7 share no factor, the restore follows each of the
        // four in turn: steps 0, 7, 14 and 21 come after rooms 0, 3, 2 and 1.
        p.setRoom (rooms::allRooms[(size_t) (i % 4)]);
        if (i % 7 == 0)
            p.setStateInformation (cathedralState.getData(), (int) cathedralState.getSize());
        // The pause gives the audio thread time to process blocks between changes, so that rooms
        // are played and not just replaced.
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    // The thread uses p and the counters by reference, so it must be joined before they are read
    // or go out of scope.
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (notFinite.load(), 0);
}
