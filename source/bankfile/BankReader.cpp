#include "bankfile/BankReader.h"
#include "bankfile/TextEncoding.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>

namespace
{
constexpr int defaultRootKey = 60;

// The opcodes that end a sample path. Anything else after sample= is taken as part of the path, which
// keeps banks whose file names hold spaces readable.
const char* const pathTerminators[] = {
    " pitch_keycenter=", " lokey=", " hikey=",        " tune=",     " loop_start=",     " loop_end=",   " offset=",
    " lovel=",           " hivel=", " amp_velcurve_", " rt_decay=", " trigger=release", " string_tune="
};

constexpr float maxReleaseDecay = 200.0f; // dB per second
constexpr float maxStringTune = 100.0f;   // cents

// atoi's reading (leading space, a sign, digits up to the first other character), saturating at the
// limits of int instead of overflowing.
int parseNumber (const juce::String& text)
{
    const auto value = std::strtoll (text.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, value);
}

int keyValue (const juce::String& line, const char* opcode, int valueIfEmpty)
{
    const auto text = getOpcodeValue (line, opcode);
    return text.isEmpty() ? valueIfEmpty : parseNumber (text);
}

// lokey/hikey and lovel/hivel: clamped to 0..127 and swapped when given the wrong way round.
std::pair<int, int> midiRange (const juce::String& line, const char* lowOpcode, int lowIfEmpty, const char* highOpcode,
                               int highIfEmpty)
{
    auto low = juce::jlimit (0, 127, keyValue (line, lowOpcode, lowIfEmpty));
    auto high = juce::jlimit (0, 127, keyValue (line, highOpcode, highIfEmpty));

    if (high < low)
        std::swap (low, high);

    return { low, high };
}

// A decimal number as the framework reads one, the same in every locale (unlike strtod); nullopt when the
// text does not start with a finite number.
std::optional<double> parseDecimal (const juce::String& text)
{
    const auto start = text.getCharPointer();
    auto end = start;
    const auto value = juce::CharacterFunctions::readDoubleValue (end);

    if (end == start || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// amp_velcurve_N=gain for N = 0..127: a gain from 0 to 1 at velocity N. Values that are not a finite
// number are passed over; others are clamped to 0..1.
std::vector<std::pair<int, float>> velocityCurvePoints (const juce::String& line)
{
    // One walk over the line's "amp_velcurve_" texts, reading each as getOpcodeValue would read
    // "amp_velcurve_N" for its N: the first "amp_velcurve_N=" of each velocity counts, its value runs to
    // the next space. (Asking getOpcodeValue for each of the 128 velocities searched long lines 128 times,
    // which with a large bank cost every new instance a tenth of a second.)
    const std::string text (line.toRawUTF8());
    const std::string key ("amp_velcurve_");
    std::array<bool, 128> seen {};
    std::vector<std::pair<int, float>> points;

    for (auto at = text.find (key); at != std::string::npos; at = text.find (key, at + 1))
    {
        const auto digits = at + key.size();
        auto end = digits;
        while (end < text.size() && end - digits <= 3 && text[end] >= '0' && text[end] <= '9')
            ++end;

        // Only the way a velocity is written (no sign, no leading zero) is found by its name.
        const auto numDigits = end - digits;
        if (numDigits == 0 || numDigits > 3 || end >= text.size() || text[end] != '='
            || (text[digits] == '0' && numDigits > 1))
            continue;

        const auto velocity = std::stoi (text.substr (digits, numDigits));
        if (velocity > 127 || seen[(size_t) velocity])
            continue;

        seen[(size_t) velocity] = true;
        const auto valueStart = end + 1;
        const auto valueEnd = std::min (text.find (' ', valueStart), text.size());
        const auto value = juce::String::fromUTF8 (text.data() + valueStart, (int) (valueEnd - valueStart)).trim();

        if (const auto gain = parseDecimal (value))
            points.emplace_back (velocity, (float) juce::jlimit (0.0, 1.0, *gain));
    }

    std::sort (points.begin(), points.end());
    return points;
}

using SkipReason = BankReaderListener::SkipReason;

struct LineWalk
{
    const juce::File& baseFolder;
    BankReaderListener* listener;
    std::vector<SampleRegion> regions;
    bool inReleaseSection = false;

    void skip (int lineNumber, const juce::String& line, SkipReason reason, const juce::File& file = {})
    {
        if (listener != nullptr)
            listener->lineSkipped (lineNumber, line, reason, file);
    }

    void visit (int lineNumber, const juce::String& rawLine)
    {
        const auto line = rawLine.trim();

        if (line.isEmpty())
            return;

        if (line.startsWithChar ('/'))
            return skip (lineNumber, line, SkipReason::comment);

        if (line.startsWith ("<group>"))
        {
            inReleaseSection = false;
            return skip (lineNumber, line, SkipReason::groupHeader);
        }

        // trigger=release on any line starts a release section: region lines without it are passed over
        // until the next <group> line. A region line that carries it is read, as a release region.
        if (line.contains ("trigger=release"))
        {
            inReleaseSection = true;

            if (! line.startsWith ("<region>"))
                return skip (lineNumber, line, SkipReason::releaseTrigger);

            return readRegion (lineNumber, line, true);
        }

        if (! line.startsWith ("<region>"))
            return skip (lineNumber, line, SkipReason::otherLine);

        if (inReleaseSection)
            return skip (lineNumber, line, SkipReason::releaseSection);

        readRegion (lineNumber, line, false);
    }

    void readRegion (int lineNumber, const juce::String& line, bool triggersOnRelease)
    {
        const auto path = getSamplePath (line);

        if (path.isEmpty())
            return skip (lineNumber, line, SkipReason::noSamplePath);

        SampleRegion region;
        region.sampleFile = baseFolder.getChildFile (path);
        region.rootKey = keyValue (line, "pitch_keycenter", defaultRootKey);
        std::tie (region.lowKey, region.highKey) = midiRange (line, "lokey", region.rootKey, "hikey", region.rootKey);
        std::tie (region.lowVelocity, region.highVelocity) = midiRange (line, "lovel", 0, "hivel", 127);
        region.velocityCurve = velocityCurvePoints (line);
        region.triggersOnRelease = triggersOnRelease;

        if (triggersOnRelease)
            if (const auto decay = parseDecimal (getOpcodeValue (line, "rt_decay")))
                region.releaseDecayDbPerSecond = (float) juce::jlimit (0.0, (double) maxReleaseDecay, *decay);

        if (const auto cents = parseDecimal (getOpcodeValue (line, "string_tune")))
            region.stringTuneCents = (float) juce::jlimit (-(double) maxStringTune, (double) maxStringTune, *cents);

        if (! region.sampleFile.existsAsFile())
            return skip (lineNumber, line, SkipReason::missingFile, region.sampleFile);

        if (listener != nullptr)
            listener->regionRead (lineNumber, line, region);

        regions.push_back (std::move (region));
    }
};
} // namespace

std::vector<SampleRegion> parseBankText (const juce::String& text, const juce::File& baseFolder,
                                         BankReaderListener* listener)
{
    // The framework's file reader already turns text that is not UTF-8 into Windows-1252; text made from
    // raw bytes any other way may still be malformed, which the framework's path functions loop forever
    // on, so such text is read as Latin-1.
    const auto* raw = text.toRawUTF8();
    const auto numBytes = std::strlen (raw);

    juce::StringArray lines;
    lines.addLines (textencoding::isWellFormedUtf8 (raw, numBytes) ? text : textencoding::fromLatin1 (raw, numBytes));

    LineWalk walk { baseFolder, listener, {} };

    for (int i = 0; i < lines.size(); ++i)
        walk.visit (i + 1, lines[i]);

    return std::move (walk.regions);
}

std::vector<SampleRegion> parseBankFile (const juce::File& bankFile)
{
    return parseBankText (bankFile.loadFileAsString(), bankFile.getParentDirectory());
}

juce::String getSamplePath (const juce::String& line)
{
    const juce::String key ("sample=");
    const auto keyIndex = line.indexOf (key);

    if (keyIndex < 0)
        return {};

    const auto start = keyIndex + key.length();
    auto end = line.length();

    for (const auto* terminator : pathTerminators)
    {
        const auto index = line.indexOf (start, terminator);

        if (index >= 0 && index < end)
            end = index;
    }

    return line.substring (start, end).trim();
}

juce::String getOpcodeValue (const juce::String& line, const juce::String& opcode)
{
    const auto key = opcode + "=";
    const auto keyIndex = line.indexOf (key);

    if (keyIndex < 0)
        return {};

    const auto start = keyIndex + key.length();
    auto end = line.indexOfChar (start, ' ');

    if (end < 0)
        end = line.length();

    return line.substring (start, end).trim();
}
