#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tuning
{
/** A Scala scale as the format defines it, checked: its notes' ratios to degree 0, the last being the
    period (the scale's "octave").
*/
struct ScalaScale
{
    /** The most notes a scale may have: far more than any keyboard reaches, few enough for the window to
        list them all without delay.
    */
    static constexpr int largestSize = 1024;

    std::vector<double> ratios; // degrees 1 to n
    std::vector<double> cents;  // the same, in cents
    std::string description;

    int size() const noexcept { return (int) ratios.size(); }

    /** Degree 0 (1/1) to n (the period). */
    double ratio (int degree) const noexcept { return degree == 0 ? 1.0 : ratios[(size_t) degree - 1]; }
};

/** A Scala keyboard mapping as the format defines it, checked against the scale it maps. */
struct ScalaMapping
{
    static constexpr int unmapped = -1;

    /** The largest map taken: many times the keyboard. */
    static constexpr int largestSize = 1024;

    int size = 0; // keys in the repeating pattern; 0 maps the scale's degrees to consecutive keys
    int firstKey = 0, lastKey = 127;
    int middleKey = 60;    // the key degree 0 of the pattern's first entry sits on
    int referenceKey = 69; // the key tuned to referenceFrequency
    double referenceFrequency = 440.0;
    int octaveDegree = 0;     // the degree whose ratio lies between one pattern and the next
    std::vector<int> degrees; // per key of the pattern; unmapped, or missing at the end, plays nothing
};

template<typename Value>
struct CheckedOrError
{
    std::optional<Value> value;
    std::string error; // when there is no value: what is wrong, in words that name the file
};

/** Reads a scale's text with the tuning library and checks what it read against the format's rules.
    fileName names the file in the error (empty: "The scale").
*/
CheckedOrError<ScalaScale> readScalaScale (const std::string& text, const std::string& fileName);

/** Reads a keyboard mapping's text with the tuning library and checks it against the format's rules and
    against the scale it is to map.
*/
CheckedOrError<ScalaMapping> readScalaMapping (const std::string& text, const std::string& fileName,
                                               const ScalaScale& scale);

/** The mapping of a scale given without one: its degrees on consecutive keys, degree 0 on middleKey, which
    sounds at frequency.
*/
ScalaMapping linearMapping (int middleKey, double frequency);

/** Each key's frequency, Hz, as the format defines it; 0 for a key the mapping leaves unmapped or whose
    pitch is no finite frequency.
*/
std::array<double, 128> keyFrequencies (const ScalaScale&, const ScalaMapping&);
} // namespace tuning
