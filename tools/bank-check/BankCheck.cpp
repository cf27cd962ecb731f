/*
 * Checks a sample bank without playing it and writes the findings as text. `checkBank` parses the
 * bank through a listener that records a verdict for each line reported to it, then decodes the
 * samples of the regions that were read and adds up keys, velocities and memory. A verdict can
 * still turn from loading to dropped in that second pass, when its sample does not decode.
 * `formatReport` only reads the finished report, so both the verdicts and the totals have to be in
 * place before it runs.
 */
#include "BankCheck.h"

#include <map>

namespace kaldro5::bankcheck
{
namespace
{
juce::String describe (BankReaderListener::SkipReason reason)
{
    using R = BankReaderListener::SkipReason;

    // There is no default case, so compilers that check switches over enums can warn when a new
    // reason has no text. The empty string after the switch is for values outside the enum.
    switch (reason)
    {
        case R::comment: return "comment";
        case R::groupHeader: return "group header (ends a release-trigger section)";
        case R::releaseTrigger:
            return "trigger=release outside a region: skipped, and the regions after it without trigger=release "
                   "are skipped up to the next <group>";
        case R::releaseSection:
            return "a region without trigger=release inside a release section (after a line with "
                   "trigger=release, before the next <group>)";
        case R::otherLine: return "header or opcodes the instrument does not read";
        case R::noSamplePath: return "region without a sample path (sample=)";
        case R::missingFile: return "sample file missing";
    }

    return {};
}

juce::String describe (SampleProblem problem)
{
    using P = SampleProblem;

    switch (problem)
    {
        case P::noDecoder: return "no decoder takes the sample (unknown extension, unreadable or corrupt)";
        case P::noAudio: return "the sample holds no audio (no frames, or no sample rate)";
        case P::damagedLayout: return "the sample's chunks run past the end of the file (damaged or cut short)";
        case P::overstatesAudio:
            return "the sample's header states more audio than the file holds (or more than 50 minutes)";
        case P::unsupportedChannels: return "unsupported channel count (1 to 64, the same in every chained stream)";
        case P::unsupportedBitDepth: return "unsupported bit depth (uncompressed samples must be 8, 16, 24 or 32 bits)";
        case P::unsupportedRate: return "unsupported sample rate (above 1048575 Hz)";
        case P::unplayableLevels:
            return "levels not playable (values that are not finite or lie 24 dB above full scale)";
        case P::decoderFailed: return "decoding the sample failed (its decoder raised an error)";
        case P::outOfMemory: return "not enough memory to decode the sample";
        // No problem means no text: this case falls out of the switch to the empty string below.
        case P::none: break;
    }

    return {};
}

juce::String noteName (int note)
{
    // The last argument makes middle C octave 4, so note 60 is "C4", note 0 is "C-1" and note 127
    // is "G9".
    return juce::MidiMessage::getMidiNoteName (note, true, true, 4);
}

juce::String describeCurve (const std::vector<std::pair<int, float>>& points)
{
    // Each point becomes velocity=gain with three decimals, so the points (1, 0.25) and (127, 1)
    // read "1=0.250 127=1.000".
    juce::StringArray parts;
    for (const auto& [velocity, gain] : points)
        parts.add (juce::String (velocity) + "=" + juce::String (gain, 3));
    return parts.joinIntoString (" ");
}

// The bands cover 1..127 without gaps or overlaps; velocity 0 is left out because it means
// note-off. The column headings in `formatReport` repeat these limits as text and have to change
// with them.
const std::pair<int, int> velocityBands[] = { { 1, 42 }, { 43, 85 }, { 86, 127 } };

char bandMark (const std::bitset<128>& velocities, int low, int high)
{
    // Both ends count. The band 1..42 holds 42 velocities, so 42 hits give '#', 1 to 41 give '+'
    // and none gives '.'.
    int sounding = 0;
    for (int v = low; v <= high; ++v)
        sounding += velocities.test ((size_t) v) ? 1 : 0;

    return sounding == high - low + 1 ? '#' : (sounding > 0 ? '+' : '.');
}

struct Collector final : public BankReaderListener
{
    // A reference to the report's own list, which has to outlive the collector. Verdicts are
    // appended in the order in which the parser reports the lines.
    std::vector<LineVerdict>& lines;
    explicit Collector (std::vector<LineVerdict>& l) : lines (l) {}

    void regionRead (int lineNumber, const juce::String& line, const SampleRegion& region) override
    {
        // This verdict is provisional: the region was read, but its sample has not been decoded
        // yet, and `checkBank` may still clear the flag.
        lines.push_back ({ lineNumber, line, true, {}, region });
    }

    void lineSkipped (int lineNumber, const juce::String& line, SkipReason reason, const juce::File& sample) override
    {
        LineVerdict verdict { lineNumber, line, false, describe (reason), {} };
        // The path is added for this reason only, so the user sees where the file was looked for.
        if (reason == SkipReason::missingFile)
            verdict.reason << ": " << sample.getFullPathName();
        lines.push_back (verdict);
    }
};
} // namespace

BankReport checkBank (const juce::File& bankFile, juce::AudioFormatManager* decoders, double headSeconds)
{
    BankReport report;
    // `existsAsFile` is false for a folder, so a folder sets only the second flag and still takes
    // the early return below.
    report.bankFileFound = bankFile.existsAsFile();
    report.bankIsFolder = bankFile.isDirectory();

    if (! report.bankFileFound)
        return report;

    Collector collector (report.lines);
    parseBankText (bankFile.loadFileAsString(), bankFile.getParentDirectory(), &collector);

    // Declared outside the `if` because `formats` may refer to it until the function ends. It
    // stays empty when the caller supplies decoders.
    juce::AudioFormatManager instrumentFormats;

    if (decoders == nullptr)
        instrumentFormats.registerBasicFormats();

    auto& formats = decoders != nullptr ? *decoders : instrumentFormats;

    // Each file that loads, with the longest head any of its regions asks for.
    struct HeldFile
    {
        double sourceRate = 0;
        int statedFrames = 0;
        int channels = 0;
        bool integers = false;
        double heldSeconds = 0;
    };

    // Keyed by full path, so a sample shared by several regions counts once towards memory.
    std::map<juce::String, HeldFile> heldFiles;

    for (auto& verdict : report.lines)
    {
        if (! verdict.loads)
            continue;

        // Decoded as the instrument decodes it, and let go at once.
        SampleProblem problem;
        // A file that several regions use is decoded again for each of them.
        const auto decoded = DecodedSample::decodeFile (formats, verdict.region.sampleFile, &problem);

        if (decoded == nullptr)
        {
            verdict.loads = false;
            verdict.reason = describe (problem);
            continue;
        }

        // Counted before the checks below, so the total includes release regions and those that no
        // velocity can reach.
        ++report.loadedRegions;
        const auto& region = verdict.region;

        // The first region of a file creates its entry and later ones can only raise the seconds
        // held. If two regions ask for 1 s and 2 s, the file is counted with 2 s.
        auto& held = heldFiles[region.sampleFile.getFullPathName()];
        held.sourceRate = decoded->getSourceSampleRate();
        held.statedFrames = decoded->getStatedFrames();
        held.channels = decoded->getNumChannels();
        held.integers = decoded->holdsIntegers();
        held.heldSeconds =
            juce::jmax (held.heldSeconds, DecodedSample::secondsToHold (headSeconds, region.highKey, region.rootKey));

        // A note-on always has a velocity of 1 or more; velocity 0 means note-off.
        if (region.highVelocity < 1)
        {
            // Only the key and velocity marks are skipped. The sample is already in `heldFiles`,
            // so it still counts towards memory.
            report.unreachableLines.push_back (verdict.lineNumber);
            continue;
        }

        // A release sound follows a note that a key's own region started; it makes no key sound.
        if (region.triggersOnRelease)
        {
            ++report.releaseRegions;
            continue;
        }

        for (int note = region.lowKey; note <= region.highKey; ++note)
        {
            // Notes index the array directly, so the region's keys have to lie within 0..127.
            report.keySounds[(size_t) note] = true;
            // Starting at 1 keeps note-offs out of the map: a region for velocities 0..20 marks
            // 1..20.
            for (int velocity = juce::jmax (1, region.lowVelocity); velocity <= region.highVelocity; ++velocity)
                report.velocitiesThatSound[(size_t) note].set ((size_t) velocity);
        }
    }

    for (const auto& [path, held] : heldFiles)
    {
        // The padding frames are part of the total, so a sample counts as held whole only if they
        // are held as well.
        const auto allFrames = held.statedFrames + DecodedSample::paddingFrames;
        const auto heldFrames = DecodedSample::framesToHold (held.heldSeconds, held.sourceRate, held.statedFrames);
        const auto bytesPerValue = held.integers ? sizeof (juce::int16) : sizeof (float);

        // For example, 1000 stereo frames take 1000 * 2 * 2 = 4000 bytes as integers and 8000 as
        // floats.
        report.headBytes += (size_t) heldFrames * (size_t) held.channels * bytesPerValue;
        // The rest is counted at two bytes per value even when the head is held as floats. The
        // held frames must not exceed the total, because a negative difference would wrap to a
        // huge size.
        report.streamedBytes += (size_t) (allFrames - heldFrames) * (size_t) held.channels * sizeof (juce::int16);
        // The conditional yields the counter itself, so the increment applies to whichever one was
        // chosen.
        ++(heldFrames < allFrames ? report.samplesStreamed : report.samplesHeldWhole);
    }

    return report;
}

juce::String formatReport (const juce::File& bankFile, const BankReport& report)
{
    juce::String text;
    text << "Bank: " << bankFile.getFullPathName() << "\n";

    // This has to come before the check for a missing file, because a folder also has
    // `bankFileFound` unset and would be reported as not existing.
    if (report.bankIsFolder)
        return text << "This is a folder, not a bank file: give the .sfz file inside it.\n";

    if (! report.bankFileFound)
        return text << "The bank file does not exist.\n";

    const auto base = bankFile.getParentDirectory();
    // These counts only decide whether a section says "none".
    int kept = 0, skipped = 0;

    text << "\nRegions that load:\n";
    for (const auto& v : report.lines)
        if (v.loads)
        {
            ++kept;
            const auto& r = v.region;
            text << "  line " << juce::String (v.lineNumber).paddedLeft (' ', 4) << "  "
                 << r.sampleFile.getRelativePathFrom (base) << "  keys " << r.lowKey << ".." << r.highKey << " ("
                 << noteName (r.lowKey) << ".." << noteName (r.highKey) << ")  root " << r.rootKey << "  velocities "
                 << r.lowVelocity << ".." << r.highVelocity;
            if (! r.velocityCurve.empty())
                text << "  velocity curve " << describeCurve (r.velocityCurve);
            if (r.triggersOnRelease)
                text << "  release sound, " << juce::String (r.releaseDecayDbPerSecond, 1)
                     << " dB quieter per second held";
            text << "\n";
        }
    if (kept == 0)
        text << "  none\n";

    // Regions whose sample failed to decode are listed here too, beside the lines that the parser
    // skipped.
    text << "\nLines skipped or dropped:\n";
    for (const auto& v : report.lines)
        if (! v.loads)
        {
            ++skipped;
            text << "  line " << juce::String (v.lineNumber).paddedLeft (' ', 4) << "  " << v.reason << "\n"
                 << "             " << v.line.substring (0, 100) << (v.line.length() > 100 ? "..." : "") << "\n";
        }
    if (skipped == 0)
        text << "  none\n";

    text << "\nKeyboard (# sounds, . silent):\n";
    // Each row is one octave. The eleventh starts at note 120 and has only the eight keys up to
    // 127, hence the `jmin`.
    for (int rowStart = 0; rowStart < 128; rowStart += 12)
    {
        text << "  " << noteName (rowStart).paddedRight (' ', 4) << " ";
        for (int note = rowStart; note < juce::jmin (128, rowStart + 12); ++note)
            text << (report.keySounds[(size_t) note] ? '#' : '.');
        text << "\n";
    }

    text << "\nKeys by velocity (# every velocity of the band sounds, + some do, . none):\n";
    text << "       " << juce::String ("soft 1..42").paddedRight (' ', 14)
         << juce::String ("medium 43..85").paddedRight (' ', 14) << "loud 86..127\n";
    for (int rowStart = 0; rowStart < 128; rowStart += 12)
    {
        text << "  " << noteName (rowStart).paddedRight (' ', 4) << " ";
        for (const auto& band : velocityBands)
        {
            // Declared outside the loop because the padding needs its final value. A full row has
            // 12 marks and 2 spaces, the last row 8 marks and 6 spaces, so each column stays as
            // wide as its 14-character heading.
            int note = rowStart;
            for (; note < juce::jmin (128, rowStart + 12); ++note)
                text << bandMark (report.velocitiesThatSound[(size_t) note], band.first, band.second);
            text << juce::String::repeatedString (" ", 14 - (note - rowStart));
        }
        // This strips the padding after the last column. It trims the whole text so far, which is
        // harmless because the row has just ended in marks.
        text = text.trimEnd() + "\n";
    }

    // Each message begins with a line break and ends without one, so the block below closes the
    // last of them.
    for (const auto line : report.unreachableLines)
        text << "\nThe region on line " << line
             << " loads, but no velocity can reach it (note-ons have velocity 1..127).";
    if (! report.unreachableLines.empty())
        text << "\n";

    const auto silentKeys = (int) std::count (report.keySounds.begin(), report.keySounds.end(), false);
    text << "\n" << report.loadedRegions << " region(s) load";
    if (report.releaseRegions > 0)
        text << " (" << report.releaseRegions << " of them release sounds, played when a note ends)";
    text << "; " << (128 - silentKeys) << " of 128 keys sound.\n";

    if (report.wouldLoad())
    {
        // One MiB is 1048576 bytes, so 1572864 bytes are shown as 1.5.
        const auto mebibytes = [] (size_t bytes) { return juce::String ((double) bytes / (1024.0 * 1024.0), 1); };
        text << "Memory: " << mebibytes (report.headBytes) << " MiB of sample heads held in memory ("
             << report.samplesStreamed << " sample(s) streamed, " << report.samplesHeldWhole << " held whole); "
             << mebibytes (report.streamedBytes) << " MiB (as 16-bit PCM) streamed from disk while notes play.\n";
    }
    if (! report.wouldLoad())
        text << "The instrument would stay silent with this bank.\n";

    return text;
}
} // namespace kaldro5::bankcheck
