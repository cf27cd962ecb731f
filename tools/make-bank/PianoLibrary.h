#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** The layout of the Salamander Grand Piano V3 recordings as their npm packages hold them, and the names
    the shipped bank gives them.
*/
namespace makebank
{
constexpr int numLayers = 16;       // velocity layers, 1 the softest
constexpr int firstSampledKey = 21; // A0
constexpr int lastSampledKey = 108; // C8
constexpr int keyStep = 3;          // A0, C1, D#1, F#1, A1, ...
constexpr int firstReleaseKey = 21; // rel1.ogg
constexpr int lastReleaseKey = 108; // rel88.ogg

/** The 30 sampled keys, lowest first. */
std::vector<int> sampledKeys();

/** "A0", "D#1", "C8": the note's name with # for sharps and middle C as C4. */
std::string noteName (int key);

/** The published files, relative to the library folder: "piano-velocity7/audio/D#1v7.ogg",
    "piano-release/audio/rel7.ogg".
*/
std::string libraryAttackPath (int key, int layer);
std::string libraryReleasePath (int key);

/** Their names in the bank, relative to the bank folder: "samples/piano_027_v07.ogg",
    "samples/release_027.ogg".
*/
std::string bankAttackPath (int key, int layer);
std::string bankReleasePath (int key);

/** The keys one attack sample plays: the keys nearest to it, the lowest sample down to key 0 and the
    highest up to 127; a key half way between two samples goes to the lower one.
*/
struct KeyRange
{
    int low = 0;
    int high = 0;
    int root = 0;
};

std::vector<KeyRange> attackKeyRanges();

/** The sampled key whose attack samples play this key (0..127). */
int sampledKeyPlaying (int key);

/** One npm package of the library, as tools/piano-library/fetch.sh pins it. */
struct Package
{
    std::string name; // "piano-velocity1"
    std::string version;
    std::string sha512; // base64, as the registry records it
};

/** Reads "NAME VERSION SHA512" lines. Fails (returns an error) unless it names exactly the 17 packages of
    the library, and unless each package folder below library holds that package at that version.
*/
juce::String readPackages (const juce::File& listFile, const juce::File& library, std::vector<Package>& packages);

/** Checks that every recording the bank uses is in the library, and that the library holds no Ogg file
    the bank does not use (a sign of another layout than the one this program knows).
*/
juce::String checkLibraryFiles (const juce::File& library);
} // namespace makebank
