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
