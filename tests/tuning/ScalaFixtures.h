#pragma once

#include <cstdio>
#include <string>

// Scala files the tuning tests play: a five-limit just scale of twelve notes, and 19 equal steps to the
// octave with a mapping of 20 keys, one of them (the sixth) unmapped, degree 0 on key 60 and key 69
// (degree 8) at 440 Hz.
namespace scalafixtures
{
inline const std::string justScale = "! just.scl\n!\nFive-limit just intonation\n 12\n!\n16/15\n9/8\n6/5\n5/4\n4/3\n"
                                     "45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";
inline constexpr double justRatios[] = { 1.0,       16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                                         45.0 / 32, 3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8 };

inline std::string nineteenTone()
{
    std::string text = "! 19.scl\n19-tone equal temperament\n19\n!\n";
    for (int i = 1; i <= 19; ++i)
    {
        char line[40];
        std::snprintf (line, sizeof (line), "%.12f\n", 1200.0 * i / 19.0);
        text += line;
    }
    return text;
}

inline std::string nineteenKeyMapping()
{
    std::string text = "! 19.kbm\n20\n0\n127\n60\n69\n440.0\n19\n";
    for (int i = 0; i < 20; ++i)
        text += i == 5 ? std::string ("x\n") : std::to_string (i < 5 ? i : i - 1) + "\n";
    return text;
}
} // namespace scalafixtures

#include <cmath>
#include <optional>
#include <vector>

// Keyboard mappings as the Scala format defines them, each with the scale it maps, and each key's pitch
// worked out here by walking the keyboard from the middle key one key at a time, apart from the code under
// test: each key up moves one entry along the map, and passing the map's end starts it again a formal octave
// higher (a key down, the reverse); the reference key's pitch then fixes every other key's.
namespace scalafixtures
{
struct MappingCase
{
    const char* what;
    std::vector<double> scaleCents; // degrees 1 to n; the last is the period
    int size, firstKey, lastKey, middleKey, referenceKey;
    double referenceHz;
    int octaveDegree;
    std::vector<int> entries; // -1 is "x"; the map may end before its size

    std::string scl() const
    {
        std::string text = std::string ("! ") + what + "\n" + what + "\n" + std::to_string (scaleCents.size()) + "\n";
        for (const auto c : scaleCents)
        {
            char line[40];
            std::snprintf (line, sizeof (line), "%.12f\n", c);
            text += line;
        }
        return text;
    }

    std::string kbm() const
    {
        std::string text = "! mapping\n";
        for (const auto n : { size, firstKey, lastKey, middleKey, referenceKey })
            text += std::to_string (n) + "\n";
        char hz[40];
        std::snprintf (hz, sizeof (hz), "%.6f\n", referenceHz);
        text += hz + std::to_string (octaveDegree) + "\n";
        for (const auto e : entries)
            text += e < 0 ? std::string ("x\n") : std::to_string (e) + "\n";
        return text;
    }

    double degreeCents (int degree) const { return degree == 0 ? 0.0 : scaleCents[(size_t) degree - 1]; }

    // A map of size 0 puts the scale's degrees on consecutive keys, a period apart every n keys.
    std::optional<double> centsAboveMiddle (int key) const
    {
        const auto n = (int) scaleCents.size();
        const auto patternSize = size == 0 ? n : size;
        int entry = 0, octaves = 0;
        for (int k = middleKey; k < key; ++k)
            if (++entry == patternSize)
                entry = 0, ++octaves;
        for (int k = middleKey; k > key; --k)
            if (--entry < 0)
                entry = patternSize - 1, --octaves;

        if (size == 0)
            return degreeCents (entry) + octaves * degreeCents (n);

        if (entry >= (int) entries.size() || entries[(size_t) entry] < 0)
            return std::nullopt;

        return degreeCents (entries[(size_t) entry]) + octaves * degreeCents (octaveDegree);
    }

    /** The key's frequency at this reference pitch of A4 (the mapping's frequency moves with it). */
    std::optional<double> expectedHz (int key, double a4) const
    {
        const auto here = centsAboveMiddle (key);
        if (key < firstKey || key > lastKey || ! here)
            return std::nullopt;
        return referenceHz * a4 / 440.0 * std::pow (2.0, (*here - *centsAboveMiddle (referenceKey)) / 1200.0);
    }
};

inline std::vector<double> centsOfRatios (std::initializer_list<double> ratios)
{
    std::vector<double> c;
    for (const auto r : ratios)
        c.push_back (1200.0 * std::log2 (r));
    return c;
}

inline std::vector<double> equalSteps (int n)
{
    std::vector<double> c;
    for (int i = 1; i <= n; ++i)
        c.push_back (1200.0 * i / n);
    return c;
}

inline std::vector<double> justDiatonic()
{
    return centsOfRatios ({ 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8, 2.0 });
}

inline std::vector<double> justTwelve()
{
    return centsOfRatios ({ 16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3, 45.0 / 32, 3.0 / 2, 8.0 / 5, 5.0 / 3,
                            9.0 / 5, 15.0 / 8, 2.0 });
}

inline std::vector<int> consecutive (int n)
{
    std::vector<int> e;
    for (int i = 0; i < n; ++i)
        e.push_back (i);
    return e;
}

inline std::vector<MappingCase> mappingCases()
{
    return {
        { "just diatonic on seven keys", justDiatonic(), 7, 0, 127, 60, 69, 440.0, 7, consecutive (7) },
        { "twelve keys starting on A", equalSteps (12), 12, 0, 127, 69, 60, 261.625565, 12, consecutive (12) },
        { "seven notes on the white keys of twelve",
          justDiatonic(),
          12,
          0,
          127,
          60,
          69,
          440.0,
          7,
          { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 } },
        { "nineteen notes on twenty keys", equalSteps (19), 20, 0, 127, 60, 69, 440.0, 19, { 0,  1,  2,  3,  4,  -1, 5,
                                                                                             6,  7,  8,  9,  10, 11, 12,
                                                                                             13, 14, 15, 16, 17, 18 } },
        { "reference key below the middle key", justTwelve(), 12, 0, 127, 62, 57, 220.0, 12, consecutive (12) },
        { "reference key past the map's end", justTwelve(), 12, 0, 127, 60, 84, 1046.5, 12, consecutive (12) },
        { "first and last keys leave keys out", justTwelve(), 12, 36, 96, 60, 69, 440.0, 12, consecutive (12) },
        { "entries left out at the map's end", justTwelve(), 12, 0, 127, 60, 64, 330.0, 12, { 0, 2, 4, 5, 7, 9, 11 } },
        { "map of size 0: degrees on consecutive keys", equalSteps (19), 0, 0, 127, 60, 60, 261.6, 0, {} },
    };
}

/** Mappings and scales that break the format's rules: each must be refused, whole, at once. */
struct HostileCase
{
    const char* what;
    std::string scl, kbm;
};

inline std::string twelveEqual()
{
    return MappingCase { "twelve equal", equalSteps (12), 0, 0, 0, 0, 0, 0.0, 0, {} }.scl();
}

inline std::vector<HostileCase> hostileCases()
{
    const auto scale = twelveEqual();
    return {
        { "a middle key of 1000000000", scale, "1\n0\n127\n1000000000\n60\n440.0\n1\n0\n" },
        { "an entry of 2000000000", scale,
          "12\n0\n127\n60\n69\n440.0\n7\n0\n1\n2\n3\n4\n5\n6\n7\n8\n2000000000\n10\n11\n" },
        { "middle and reference keys of 1000000000", scale, "1\n0\n127\n1000000000\n1000000000\n440.0\n1\n0\n" },
        { "a reference frequency of 0", scale, "12\n0\n127\n60\n69\n0.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n" },
        { "a formal octave past the scale", scale,
          "12\n0\n127\n60\n69\n440.0\n13\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n" },
        { "a first key after the last", scale,
          "12\n100\n20\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n" },
        { "a last key of 128", scale, "12\n0\n128\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n" },
        { "an unmapped reference key", scale, "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\nx\n10\n11\n" },
        { "a degree of 1.0e400 cents", "big\n3\n100.0\n1.0e400\n1200.0\n", {} },
        { "a degree of -3/2", "negative\n3\n9/8\n-3/2\n2/1\n", {} },
        { "more notes than the instrument takes",
          []
          {
              std::string text = "many\n1025\n";
              for (int i = 1; i <= 1025; ++i)
                  text += std::to_string (i) + ".0\n";
              return text;
          }(),
          {} },
    };
}
} // namespace scalafixtures
