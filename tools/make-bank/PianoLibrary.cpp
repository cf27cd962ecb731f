/*
 * Holds the naming and key layout of the piano library and checks a downloaded copy against them.
 * The path functions translate a key and layer into the library's file names and into the bank's,
 * and the key ranges decide which recording plays each key. readPackages checks the package list
 * and manifests, and checkLibraryFiles the recordings themselves, using the same path functions;
 * both return an empty string on success and a message otherwise.
 */
#include "PianoLibrary.h"

#include <cstdio>
#include <set>

namespace makebank
{
namespace
{
std::string packageName (int layer)
{
    return "piano-velocity" + std::to_string (layer);
}

// Zero padding makes the names sort by key: 21 becomes "021" and so comes before "108".
std::string threeDigits (int value)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%03d", value);
    return text;
}

// The order matters as well as the names: readPackages sorts its result by it.
std::vector<std::string> expectedPackageNames()
{
    std::vector<std::string> names;
    for (int layer = 1; layer <= numLayers; ++layer)
        names.push_back (packageName (layer));
    names.push_back ("piano-release");
    return names;
}
} // namespace

std::vector<int> sampledKeys()
{
    std::vector<int> keys;
    for (int key = firstSampledKey; key <= lastSampledKey; key += keyStep)
        keys.push_back (key);
    return keys;
}

std::string noteName (int key)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Octaves change at C and key 60 is C4: 60 / 12 - 1 is 4. Key 21 gives 21 % 12 = 9, an A, and
    // octave 0, so "A0".
    return std::string (names[key % 12]) + std::to_string (key / 12 - 1);
}

std::string libraryAttackPath (int key, int layer)
{
    return packageName (layer) + "/audio/" + noteName (key) + "v" + std::to_string (layer) + ".ogg";
}

std::string libraryReleasePath (int key)
{
    // Release recordings are numbered from 1, so the first release key is rel1.
    return "piano-release/audio/rel" + std::to_string (key - firstReleaseKey + 1) + ".ogg";
}

std::string bankAttackPath (int key, int layer)
{
    char layerText[8];
    std::snprintf (layerText, sizeof (layerText), "%02d", layer);
    return "samples/piano_" + threeDigits (key) + "_v" + layerText + ".ogg";
}

std::string bankReleasePath (int key)
{
    return "samples/release_" + threeDigits (key) + ".ogg";
}

std::vector<KeyRange> attackKeyRanges()
{
    const auto keys = sampledKeys();
    std::vector<KeyRange> ranges;

    for (size_t i = 0; i < keys.size(); ++i)
    {
        KeyRange range;
        range.root = keys[i];
        // Neighbouring ranges meet at the rounded-down midpoint, leaving no gap or overlap. For
        // sampled keys 21, 24 and 27 the midpoints are 22 and 25, so 21 plays 0..22 and 24 plays
        // 23..25. The outermost ranges stretch to 0 and 127.
        range.low = i == 0 ? 0 : (keys[i - 1] + keys[i]) / 2 + 1;
        range.high = i + 1 == keys.size() ? 127 : (keys[i] + keys[i + 1]) / 2;
        ranges.push_back (range);
    }

    return ranges;
}

int sampledKeyPlaying (int key)
{
    for (const auto& range : attackKeyRanges())
        if (key >= range.low && key <= range.high)
            return range.root;

    // The ranges cover 0 to 127 between them, so only a key outside those limits gets here.
    jassertfalse;
    return firstSampledKey;
}

// Reads the list into packages, replacing what was there. After an error the vector may be partly
// filled and should not be used.
juce::String readPackages (const juce::File& listFile, const juce::File& library, std::vector<Package>& packages)
{
    juce::StringArray lines;
    lines.addLines (listFile.loadFileAsString());
    packages.clear();

    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line.trim(), " ", "");
        fields.removeEmptyStrings();

        if (fields.isEmpty())
            continue;
        if (fields.size() != 3)
            return "a package line is not NAME VERSION SHA512: " + line;

        packages.push_back ({ fields[0].toStdString(), fields[1].toStdString(), fields[2].toStdString() });
    }

    std::set<std::string> listed;
    for (const auto& package : packages)
        listed.insert (package.name);

    const auto expected = expectedPackageNames();
    // Comparing sizes catches duplicates, which the set swallows: 17 lines naming one package
    // twice leave 16 names. Comparing the sets catches missing and unknown names.
    if (listed.size() != packages.size() || listed != std::set<std::string> (expected.begin(), expected.end()))
        return "the package list does not name piano-velocity1..16 and piano-release once each";

    // In the library's own order, whatever order the list gave.
    std::vector<Package> ordered;
    for (const auto& name : expected)
        for (const auto& package : packages)
            if (package.name == name)
                ordered.push_back (package);
    packages = ordered;

    for (const auto& package : packages)
    {
        const auto manifest = library.getChildFile (package.name).getChildFile ("package.json");
        // A missing or unreadable manifest parses to an empty value, so its name and version come
        // out empty and fail the comparison below.
        const auto parsed = juce::JSON::parse (manifest.loadFileAsString());
        const auto name = parsed.getProperty ("name", {}).toString();
        const auto version = parsed.getProperty ("version", {}).toString();

        if (name != juce::String ("@audio-samples/" + package.name) || version != juce::String (package.version))
            return manifest.getFullPathName() + " is not @audio-samples/" + package.name + "@" + package.version;
    }

    return {};
}

// Checks both ways: every recording the bank needs must exist, and every .ogg file directly inside
// an audio folder must be one of them. A changed library is thus noticed even if it only gained
// files.
juce::String checkLibraryFiles (const juce::File& library)
{
    std::set<std::string> used;

    for (const auto key : sampledKeys())
        for (int layer = 1; layer <= numLayers; ++layer)
            used.insert (libraryAttackPath (key, layer));
    for (int key = firstReleaseKey; key <= lastReleaseKey; ++key)
        used.insert (libraryReleasePath (key));

    for (const auto& path : used)
        if (! library.getChildFile (path).existsAsFile())
            return "missing from the library: " + juce::String (path);

    for (const auto& name : expectedPackageNames())
    {
        const auto audio = library.getChildFile (name).getChildFile ("audio");

        for (const auto& file : audio.findChildFiles (juce::File::findFiles, false, "*.ogg"))
            if (used.count (name + "/audio/" + file.getFileName().toStdString()) == 0)
                return "the library holds a recording this program does not know: "
                    + file.getRelativePathFrom (library);
    }

    return {};
}
} // namespace makebank
