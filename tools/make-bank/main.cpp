// kaldro5-make-bank: measures the Salamander Grand Piano V3 recordings and writes the shipped bank's
// KALDRO5.sfz and CREDITS.txt. tools/make-bank/make-bank.sh fetches the recordings, copies them into the
// bank and runs it.

#include "BankText.h"
#include "Formatting.h"

#include "bankfile/BankReader.h"

#include <clocale>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <tuple>

namespace
{
using namespace makebank;

// Used for a warning only: a key beyond it neither stops the run nor changes the exit status.
constexpr double largestTuningCents = 35.0; // the hosted tests ask every sampled key to be this close
// All three are themselves sampled keys (21 + 3 · 5 = 36, 21 + 3 · 13 = 60, 21 + 3 · 21 = 84).
constexpr int toneKeys[] = { 36, 60, 84 };
// Must stay in rising order, since checkTone compares each entry with the one before it.
constexpr int toneVelocities[] = { 10, 40, 70, 100, 127 };

// Hands `status` back so that main can print and return in one statement: 0 on standard output
// when help was asked for, 2 on standard error for a wrong call.
int usage (std::ostream& out, int status)
{
    out << "usage: kaldro5-make-bank --list LIBRARY\n"
           "       kaldro5-make-bank LIBRARY PACKAGES BANK\n\n"
           "LIBRARY is the folder tools/piano-library/fetch.sh fills (one folder per npm package).\n"
           "--list prints, one line each, every recording the bank uses and its name in the bank:\n"
           "  piano-velocity7/audio/D#1v7.ogg samples/piano_027_v07.ogg\n"
           "The second form measures the recordings and writes BANK/KALDRO5.sfz and BANK/CREDITS.txt.\n"
           "PACKAGES lists the packages, one 'NAME VERSION SHA512' line each; BANK/samples must already\n"
           "hold copies of the recordings under their bank names, and nothing else.\n";
    return status;
}

// The result is false in every case, so a bool step can end with `return fail (...)`. main ignores
// the result and returns 1 itself.
bool fail (const juce::String& message)
{
    std::cerr << "kaldro5-make-bank: " << message << "\n";
    return false;
}

// A relative argument is resolved against the working directory; getChildFile takes an absolute
// path as it is.
juce::File argumentFile (const char* argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argument));
}

/** Every recording the bank uses, as (library path, bank path). */
std::vector<std::pair<std::string, std::string>> copies()
{
    // Both --list and checkSamples work from this list, so what is printed for copying and what is
    // later demanded of the bank cannot drift apart. It holds 30 keys · 16 layers + 88 release
    // sounds = 568 pairs.
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto key : sampledKeys())
        for (int layer = 1; layer <= numLayers; ++layer)
            result.emplace_back (libraryAttackPath (key, layer), bankAttackPath (key, layer));
    for (int key = firstReleaseKey; key <= lastReleaseKey; ++key)
        result.emplace_back (libraryReleasePath (key), bankReleasePath (key));
    return result;
}

// Needs bank.packages filled by readPackages. The first package's text becomes the reference the
// others must equal, so one licence text can stand for all of them.
bool readLicence (const juce::File& library, Bank& bank)
{
    for (const auto& package : bank.packages)
    {
        // A missing file loads as an empty string, so it ends in the same error as a blank one.
        const auto text = library.getChildFile (package.name).getChildFile ("LICENSE").loadFileAsString();
        if (text.trim().isEmpty())
            return fail ("no LICENSE in " + juce::String (package.name));
        // The comparison uses the untrimmed text: even a different line ending or trailing space
        // counts as another licence.
        if (bank.packagingLicence.isEmpty())
            bank.packagingLicence = text;
        else if (text != bank.packagingLicence)
            return fail ("the packages' LICENSE files differ (" + juce::String (package.name) + ")");
    }
    return true;
}

// Fills bank.keys and bank.releases, on which the tuning report, the velocity maps, the tone
// report and the written files all rest. The first recording that cannot be measured ends the run,
// since a key's map needs all 16 of its layers.
bool measure (const juce::File& library, Bank& bank)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::String error;

    std::cout << "Measuring " << numLayers << " layers of " << sampledKeys().size()
              << " keys: level and centroid of layers 1 and 16, their lengths, the decay of layer " << referenceLayer
              << ", the tuning (the middle of the layers')\n";

    for (const auto& range : attackKeyRanges())
    {
        SampledKey key;
        key.key = range.root;
        key.range = range;

        // Layers count from 1 in file names and from 0 in the array, hence the `- 1`.
        for (int layer = 1; layer <= numLayers; ++layer)
            if (! measureRecording (formats, library.getChildFile (libraryAttackPath (key.key, layer)), key.key, true,
                                    key.layers[(size_t) layer - 1], error))
                return fail (error);

        // The root is the key whose pitch the middle layer sounds nearest: the key recorded, unless its pitch
        // lies more than half a semitone from it, and within half a semitone of the neighbour on that side.
        key.rootKey = key.key;
        // Entries 0, 1 and 2 are the pitch relative to the key below, the key itself and the key
        // above, so `1 + side` picks the neighbour on the side the pitch leans to. Example: a
        // recording at key 60 reads +58 cents, so side is 1; against key 61 it reads -42, within
        // 50, and the root becomes 61. If the neighbour's reading is beyond 50 too, the recorded
        // key stays the root.
        const auto& pitch = key.reference().tuningCents;
        if (std::abs (pitch[1]) > 50.0)
            if (const auto side = pitch[1] > 0.0 ? 1 : -1; std::abs (pitch[(size_t) (1 + side)]) <= 50.0)
                key.rootKey = key.key + side;

        const auto& soft = key.layers.front();
        const auto& loud = key.layers.back();
        // The strings made for `%s` are temporaries that live until the end of this whole
        // statement, so their c_str() pointers hold while format runs. Splitting the expression up
        // would need named strings.
        std::cout << format ("  %-4s %3d  layer 1 %6.1f dB %5.0f Hz, layer 16 %6.1f dB %5.0f Hz, %4.1f..%4.1f s, "
                             "decay %4.1f dB/s, tuning %+5.1f cents (layers within %.1f)%s\n",
                             noteName (key.key).c_str(), key.key, soft.levelDb, soft.centroidHz, loud.levelDb,
                             loud.centroidHz, soft.seconds, loud.seconds, key.reference().decayDbPerSecond,
                             key.tuningCents(), key.tuningSpread(),
                             key.rootKey == key.key ? "" : (", from " + noteName (key.rootKey)).c_str());
        bank.keys.push_back (key);
    }

    // Index 0 is key 21, the file rel1.ogg. Without pitch measurement, tuningCents and
    // decayDbPerSecond stay 0 for these recordings and mean nothing.
    for (int key = firstReleaseKey; key <= lastReleaseKey; ++key)
        if (! measureRecording (formats, library.getChildFile (libraryReleasePath (key)), key, false,
                                bank.releases[(size_t) (key - firstReleaseKey)], error))
            return fail (error);

    // A set, so each distinct pair of rate and channel count is printed once, however many
    // recordings share it.
    std::set<std::string> formatsSeen;
    const auto noteFormat = [&] (const Recording& recording)
    { formatsSeen.insert (format ("%.0f Hz, %d channels", recording.sampleRate, recording.channels)); };
    double shortestRelease = 1000.0, longestRelease = 0.0;
    for (const auto& key : bank.keys)
        for (const auto& layer : key.layers)
            noteFormat (layer);
    for (const auto& release : bank.releases)
    {
        noteFormat (release);
        shortestRelease = juce::jmin (shortestRelease, release.seconds);
        longestRelease = juce::jmax (longestRelease, release.seconds);
    }

    // Two bytes per sample and channel: ten seconds of stereo at 48000 Hz make 2 · 2 · 480000 =
    // 1920000 bytes, about 1.8 MiB. The sums are for the printout only.
    double seconds = 0.0, bytes = 0.0;
    for (const auto& key : bank.keys)
        for (const auto& layer : key.layers)
            std::tie (seconds, bytes) =
                std::pair (seconds + layer.seconds, bytes + 2.0 * layer.channels * layer.frames);
    for (const auto& release : bank.releases)
        std::tie (seconds, bytes) =
            std::pair (seconds + release.seconds, bytes + 2.0 * release.channels * release.frames);

    for (const auto& seen : formatsSeen)
        std::cout << "  recordings at " << seen << "\n";
    std::cout << format ("  release sounds: %.2f..%.2f s\n", shortestRelease, longestRelease)
              << format ("  all recordings: %.0f s of audio, %.0f MiB decoded as 16-bit\n", seconds,
                         bytes / (1024.0 * 1024.0));
    return true;
}

// Needs the levels and tones from measure. A key whose map breaks a rule does not end the loop, so
// one run names the first problem of every faulty key; the false result then keeps main from
// writing anything.
bool mapVelocities (Bank& bank)
{
    std::cout << "Velocity maps (level at velocity 1 and 127, largest and smallest step, layers made quieter to "
                 "keep the order)\n";
    bool good = true;

    for (auto& key : bank.keys)
    {
        std::array<double, numLayers> levels {}, tones {};
        for (size_t i = 0; i < numLayers; ++i)
        {
            levels[i] = key.layers[i].levelDb;
            tones[i] = key.layers[i].centroidHz;
        }

        key.velocities = makeVelocityMap (key.key, levels, tones);
        const auto& map = key.velocities;

        std::string lowered;
        // Lists the layers that may not sound at their full measured level. Example: layer 5
        // measures -30.0 dB and layer 6 is usable at -30.5; layer 5 is then held to -30.5 - 0.2 =
        // -30.7 and appears as "5 (-0.7 dB)". Layer 16 never appears, because its usable level is
        // its measured one.
        for (size_t i = 0; i < numLayers; ++i)
            if (map.usableDb[i] < map.measuredDb[i])
                lowered += format (" %d (%.1f dB%s)", (int) i + 1, map.usableDb[i] - map.measuredDb[i],
                                   map.passedOver[i] ? ", brighter than a louder layer" : "");

        std::cout << format ("  %-4s %3d  %6.1f .. %6.1f dB, largest step %.3f dB into velocity %d, smallest %.3f dB"
                             "%s%s\n",
                             noteName (key.key).c_str(), key.key, map.predictedDb[1], map.predictedDb[127],
                             map.largestStep, map.largestStepInto, map.smallestStep,
                             lowered.empty() ? "" : ", lowered:", lowered.c_str());

        if (const auto problem = checkVelocityMap (map); ! problem.empty())
            good = fail (problem);
    }

    return good;
}

// Goes to standard output among the report lines and leaves the exit status alone, unlike fail.
void warn (const std::string& message)
{
    std::cout << "  WARNING: " << message << "\n";
}

/** Every key within largestTuningCents of equal temperament, as the hosted tests ask. Reported, not refused:
    the recordings are what they are.
*/
void checkTuning (const Bank& bank)
{
    double widest = 0.0;
    std::cout << "Tuning (cents from equal temperament at the root, the middle of the layers' pitches)\n";

    for (const auto& key : bank.keys)
    {
        if (std::abs (key.tuningCents()) > largestTuningCents)
            warn (format ("%s is %+.1f cents from equal temperament, more than %.0f", noteName (key.rootKey).c_str(),
                          key.tuningCents(), largestTuningCents));
        // The spread is gathered for every key, whether or not it drew a warning.
        widest = juce::jmax (widest, key.tuningSpread());
    }

    std::cout << format ("  the layers of a key lie within %.1f cents of its pitch\n", widest);
}

/** The tone should brighten from velocity to velocity where the tests and a player listen. Reported, not
    refused: the map follows level, and the recordings' tone is what it is.
*/
void checkTone (const Bank& bank)
{
    std::cout << "Tone (spectral centroid of the first second of the layer each velocity plays)\n";

    for (const auto root : toneKeys)
    {
        const auto& key = bank.keyPlaying (root);
        std::string line = format ("  %-4s %3d:", noteName (key.key).c_str(), key.key);
        // Held back until the key's line is complete, so that the warnings print below it.
        std::vector<std::string> problems;
        // Only a placeholder: the first velocity has nothing to be compared with, which `n > 0`
        // takes care of.
        double previous = 0.0;

        for (size_t n = 0; n < std::size (toneVelocities); ++n)
        {
            const auto layer = key.velocities.layerAt (toneVelocities[n]);
            const auto centroid = key.layers[(size_t) layer].centroidHz;
            line += format ("  v%d layer %d %.0f Hz", toneVelocities[n], layer + 1, centroid);

            // Equal counts as no brighter, so two velocities played by the same layer would warn
            // as well. The listed velocities lie 27 or 30 apart, more than the 25 steps of
            // maxStepsPerLayer.
            if (n > 0 && centroid <= previous)
                problems.push_back (format ("%s: the tone at velocity %d is no brighter than at velocity %d",
                                            noteName (key.key).c_str(), toneVelocities[n], toneVelocities[n - 1]));
            previous = centroid;
        }

        std::cout << line << "\n";
        for (const auto& problem : problems)
            warn (problem);
    }
}

/** BANK/samples must hold exactly the recordings, byte for byte as published. */
bool checkSamples (const juce::File& library, const juce::File& bankFolder)
{
    std::set<juce::String> expected;

    for (const auto& [from, to] : copies())
    {
        const auto copy = bankFolder.getChildFile (to);
        expected.insert (copy.getFullPathName());

        if (! copy.existsAsFile())
            return fail ("missing from the bank: " + juce::String (to));
        if (! copy.hasIdenticalContentTo (library.getChildFile (from)))
            return fail (juce::String (to) + " is not a copy of " + juce::String (from));
    }

    // The search takes in folders but does not descend into them, so a subfolder in samples is
    // itself an entry the bank does not use, and fails.
    for (const auto& file :
         bankFolder.getChildFile ("samples").findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (expected.count (file.getFullPathName()) == 0)
            return fail ("the bank's samples folder holds a file the bank does not use: " + file.getFileName());

    return true;
}

/** Reads the written description back with the instrument's own reader and compares every attack region
    with what was meant: keys, velocities, the strings' tuning and every velocity's gain.
*/
bool checkAsRead (const Bank& bank, const juce::File& bankFile)
{
    // Keyed by bare file name, such as "piano_027_v07.ogg", because that is what is looked up for
    // each region. The pointers lead into bank.keys, which must not change while the map is in
    // use.
    std::map<juce::String, std::pair<const SampledKey*, int>> meant;
    for (const auto& key : bank.keys)
        for (int layer = 1; layer <= numLayers; ++layer)
            meant[juce::String (bankAttackPath (key.key, layer)).fromLastOccurrenceOf ("/", false, false)] = { &key,
                                                                                                               layer };

    int attackRegions = 0;

    for (const auto& region : parseBankFile (bankFile))
    {
        const auto name = region.sampleFile.getFileName();
        // Release regions are passed over here: neither their keys nor their gains are compared.
        if (! name.startsWith ("piano_"))
            continue;

        const auto found = meant.find (name);
        if (found == meant.end())
            return fail ("the reader found an attack region with an unknown sample: " + name);

        const auto& key = *found->second.first;
        const auto i = (size_t) found->second.second - 1;
        const auto& map = key.velocities;
        ++attackRegions;

        // The curve must hold one point for each velocity of the layer: a layer over velocities 27
        // to 33 needs 33 - 27 + 1 = 7. The tuning is compared with the key's own text turned back
        // into a number, allowing for rounding on the way.
        if (region.lowKey != key.range.low || region.highKey != key.range.high || region.rootKey != key.rootKey
            || region.lowVelocity != map.lowVelocity[i] || region.highVelocity != map.highVelocity[i]
            || region.velocityCurve.size() != (size_t) (map.highVelocity[i] - map.lowVelocity[i] + 1)
            || std::abs (region.stringTuneCents - std::stod (key.stringTune())) > 1e-4)
            return fail ("the reader reads the region of " + name + " otherwise than it was written");

        for (const auto& [velocity, gain] : region.velocityCurve)
        {
            // Repeats the sum makeVelocityMap used for predictedDb, with the gain the reader
            // delivers. The tolerance is tight enough to notice the last written decimal: 0.500001
            // in place of 0.500000 already moves the level by about 0.000017 dB.
            const auto predicted = key.layers[i].levelDb + decibels (gain);
            if (std::abs (predicted - map.predictedDb[(size_t) velocity]) > 1e-6)
                return fail ("the reader reads the gain of " + name + " at velocity " + juce::String (velocity)
                             + " otherwise than it was written");
        }
    }

    // The loop judges only regions that are there; the count, 30 · 16 = 480, shows when there are
    // too few or too many.
    if (attackRegions != (int) meant.size())
        return fail ("the reader finds " + juce::String (attackRegions) + " attack regions, not "
                     + juce::String ((int) meant.size()));

    return true;
}
} // namespace

// Exit status 0 means done, 1 a failed check or write, 2 a wrong call. The steps depend on their
// order: packages before licences, sample check before measuring, measuring before mapping,
// mapping before the tone report and the written files.
int main (int argc, char** argv)
{
    // Keeps the decimal point a "." for C library number conversions, such as std::stod in
    // checkAsRead.
    std::setlocale (LC_ALL, "C");

    if (argc == 2 && (juce::String (argv[1]) == "-h" || juce::String (argv[1]) == "--help"))
        return usage (std::cout, 0);

    // Needs only the library, so it works before the bank folder has any samples. Standard output
    // carries nothing but the pairs; errors go to standard error, so a script can read the list
    // directly.
    if (argc == 3 && juce::String (argv[1]) == "--list")
    {
        const auto library = argumentFile (argv[2]);
        if (const auto problem = checkLibraryFiles (library); problem.isNotEmpty())
        {
            fail (problem);
            return 1;
        }
        for (const auto& [from, to] : copies())
            std::cout << from << " " << to << "\n";
        return 0;
    }

    if (argc != 4)
        return usage (std::cerr, 2);

    const auto library = argumentFile (argv[1]);
    const auto bankFolder = argumentFile (argv[3]);
    Bank bank;

    if (const auto problem = checkLibraryFiles (library); problem.isNotEmpty())
    {
        fail (problem);
        return 1;
    }
    if (const auto problem = readPackages (argumentFile (argv[2]), library, bank.packages); problem.isNotEmpty())
    {
        fail (problem);
        return 1;
    }
    // Evaluated left to right and stopped at the first failure, so the long measuring starts only
    // once the licences and samples have passed.
    if (! readLicence (library, bank) || ! checkSamples (library, bankFolder) || ! measure (library, bank))
        return 1;

    // Needs the measurements only, so its warnings appear even when the velocity maps are then
    // refused.
    checkTuning (bank);
    if (! mapVelocities (bank))
        return 1;
    checkTone (bank);

    const auto bankFile = bankFolder.getChildFile ("KALDRO5.sfz");
    const auto creditsFile = bankFolder.getChildFile ("CREDITS.txt");
    // The two flags choose UTF-8 without a byte order mark, and the last argument fixes line ends
    // to "\n", so the files do not vary with the platform. If the first write fails, the second is
    // not tried.
    if (! bankFile.replaceWithText (bankDescription (bank), false, false, "\n")
        || ! creditsFile.replaceWithText (credits (bank), false, false, "\n"))
    {
        fail ("cannot write into " + bankFolder.getFullPathName());
        return 1;
    }

    // Reads the file just written, so on failure both files remain in the bank folder; a caller
    // must go by the exit status, not by their presence.
    if (! checkAsRead (bank, bankFile))
        return 1;

    // Cannot exceed largestStepDb here, because mapVelocities has already refused any map with a
    // larger step.
    double largest = 0.0;
    for (const auto& key : bank.keys)
        largest = juce::jmax (largest, key.velocities.largestStep);

    std::cout << format ("Wrote KALDRO5.sfz (%d attack and %d release regions) and CREDITS.txt; largest level step "
                         "%.3f dB\n",
                         (int) bank.keys.size() * numLayers, lastReleaseKey - firstReleaseKey + 1, largest);
    return 0;
}
