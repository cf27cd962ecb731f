/*
 * Turns the command line into a RenderOptions, or into a reason why that failed. One pass from
 * left to right matches each argument against the known options, and small lambdas inside the loop
 * fetch and check an option's value, moving the shared index on so that the value is not read as
 * an option. What depends on the whole line, a missing output and the default module, is settled
 * after the loop. The parser checks the form and range of numbers, but not whether the named files
 * exist.
 */
#include "RenderOptions.h"

namespace kaldro5::render
{
namespace
{
// Both bounds are inclusive. The result is written before the range check, so it means something
// only when this returns true.
bool parseNumber (const juce::String& text, double low, double high, double& result)
{
    const auto trimmed = text.trim();

    // The conversion below gives 0 for text without a number, so "abc" would pass as 0 dB for a
    // range of -60 to 12. Filtering the characters first refuses it.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;

    result = trimmed.getDoubleValue();
    return std::isfinite (result) && result >= low && result <= high;
}
} // namespace

// Tries the candidates in order and returns the first that exists, so a copy in the home folder
// hides a system-wide one. The test is for existence, not for a plain file, because a VST3 bundle
// is a folder.
juce::File defaultModulePath()
{
    const auto name = juce::String ("KALDRO5 Vessmor.vst3");
    const juce::File candidates[] = {
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getChildFile (name),
        juce::File ("/usr/local/lib/vst3").getChildFile (name),
        juce::File ("/usr/lib/vst3").getChildFile (name),
    };

    for (const auto& c : candidates)
        if (c.exists())
            return c;

    // With nothing installed the home path is still returned, so the renderer's "not found"
    // message can name a place.
    return candidates[0];
}

// The ranges and defaults in this text are written by hand: a change to the parser's limits or to
// the defaults in RenderOptions has to be repeated here.
juce::String renderUsage()
{
    return "usage: kaldro5-render [options] [input.mid] -o output.wav\n"
           "\n"
           "Plays a Standard MIDI File (or, without one, a built-in demo phrase) through a VST3 instrument\n"
           "and writes the result as a WAV file.\n"
           "\n"
           "  -o, --output FILE      WAV file to write (required)\n"
           "  -m, --module PATH      VST3 bundle to load (default: the installed KALDRO5 Vessmor)\n"
           "  -r, --rate HZ          sample rate, 8000..384000 (default 44100)\n"
           "  -b, --block N          block size in samples, 1..8192 (default 512)\n"
           "      --mono | --stereo  output channels (default stereo)\n"
           "      --bits N           16, 24 or 32 (float) bits per sample (default 24)\n"
           "      --volume DB        Volume parameter, -60..12 dB (default: the instrument's, -6)\n"
           "      --reverb PERCENT   Reverb parameter, 0..100 % (default: the instrument's, 0)\n"
           "      --tail SECONDS     audio kept after the last event, 0..60 (default 2)\n"
           "      --load-state FILE  restore a VST3 preset (.vstpreset) before playing\n"
           "      --save-state FILE  save the instrument's state as a VST3 preset after playing\n"
           "  -q, --quiet            no progress bar\n"
           "  -h, --help             this text\n";
}

// An empty result has two meanings: help was asked for, with wantsHelp true and error untouched,
// or parsing failed and error says why. Callers test wantsHelp first. An option given twice keeps
// its last value, but a second MIDI file is an error.
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error, bool& wantsHelp)
{
    RenderOptions options;
    wantsHelp = false;
    bool hasModule = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Takes the next argument as it stands, even with a leading dash, since "--volume -6"
        // needs that. It also means "-o -q" names a file "-q".
        const auto value = [&] (juce::String& out) -> bool
        {
            if (i + 1 >= args.size())
                return (error = "option " + arg + " needs a value"), false;
            // Moves the loop's own index. The reference arg still names the option, so later error
            // messages quote the right one.
            out = args[++i];
            return true;
        };

        const auto number = [&] (double low, double high, double& out) -> bool
        {
            juce::String text;
            if (! value (text))
                return false;
            if (! parseNumber (text, low, high, out))
                return (error = "invalid value for " + arg + ": '" + text + "' (expected " + juce::String (low) + " to "
                            + juce::String (high) + ")"),
                       false;
            return true;
        };

        const auto integer = [&] (int low, int high, int& out) -> bool
        {
            juce::String text;
            if (! value (text))
                return false;
            const auto trimmed = text.trim();
            // Digits only, so signs, points and exponents are refused. The limit of 9 digits is
            // tested before the conversion and keeps it inside an int: 999999999 fits, longer
            // numbers might not.
            if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9
                || trimmed.getIntValue() < low || trimmed.getIntValue() > high)
                return (error = "invalid value for " + arg + ": '" + text + "' (expected a whole number from "
                            + juce::String (low) + " to " + juce::String (high) + ")"),
                       false;
            out = trimmed.getIntValue();
            return true;
        };

        juce::String text;
        int whole = 0;
        double n = 0.0;

        // Help ends the parse at once: later arguments are not looked at and no output is
        // required.
        if (arg == "-h" || arg == "--help")
        {
            wantsHelp = true;
            return std::nullopt;
        }
        else if (arg == "-o" || arg == "--output")
        {
            if (! value (text))
                return std::nullopt;
            // A relative path is resolved against the working directory; an absolute one is taken
            // as it is.
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (text);
        }
        else if (arg == "-m" || arg == "--module")
        {
            if (! value (text))
                return std::nullopt;
            options.module = juce::File::getCurrentWorkingDirectory().getChildFile (text);
            hasModule = true;
        }
        else if (arg == "-r" || arg == "--rate")
        {
            if (! integer (8000, 384000, whole))
                return std::nullopt;
            options.sampleRate = whole;
        }
        else if (arg == "-b" || arg == "--block")
        {
            if (! integer (1, 8192, whole))
                return std::nullopt;
            options.blockSize = whole;
        }
        else if (arg == "--mono")
            options.numChannels = 1;
        else if (arg == "--stereo")
            options.numChannels = 2;
        else if (arg == "--bits")
        {
            if (! integer (16, 32, whole))
                return std::nullopt;
            // The range check alone would let 17 or 20 through.
            if (whole != 16 && whole != 24 && whole != 32)
                return (error = "invalid value for --bits: 16, 24 or 32"), std::nullopt;
            options.bitsPerSample = whole;
        }
        else if (arg == "--volume")
        {
            if (! number (-60.0, 12.0, n))
                return std::nullopt;
            // Stays unset when the option is absent, so the renderer leaves the instrument's own
            // or restored value alone.
            options.volumeDb = (float) n;
        }
        else if (arg == "--reverb")
        {
            if (! number (0.0, 100.0, n))
                return std::nullopt;
            options.reverbPercent = (float) n;
        }
        else if (arg == "--tail")
        {
            if (! number (0.0, 60.0, n))
                return std::nullopt;
            options.tailSeconds = n;
        }
        else if (arg == "--load-state")
        {
            if (! value (text))
                return std::nullopt;
            options.loadState = juce::File::getCurrentWorkingDirectory().getChildFile (text);
        }
        else if (arg == "--save-state")
        {
            if (! value (text))
                return std::nullopt;
            options.saveState = juce::File::getCurrentWorkingDirectory().getChildFile (text);
        }
        else if (arg == "-q" || arg == "--quiet")
        {
            options.showProgress = false;
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            // A lone "-" does not come here; it goes on to be taken as a file name.
            error = "unknown option: " + arg;
            return std::nullopt;
        }
        else if (options.midiFile == juce::File())
        {
            options.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        }
        else
        {
            error = "more than one MIDI file given: " + arg;
            return std::nullopt;
        }
    }

    if (options.output == juce::File())
    {
        error = "no output file given (-o output.wav)";
        return std::nullopt;
    }

    // The install folders are searched only when no module was named.
    if (! hasModule)
        options.module = defaultModulePath();

    return options;
}
} // namespace kaldro5::render
