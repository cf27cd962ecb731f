// kaldro5-render: plays MIDI through a VST3 instrument and writes a WAV file.

#include "NoteSchedule.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <iostream>
#include <unistd.h>

namespace
{
// The carriage return redraws the bar on one line: 0.5 gives 20 marks, 20 spaces and 50%. The
// fraction must stay within 0 to 1, since above that the count of spaces would go negative and
// become huge as a size_t.
void drawProgress (double fraction)
{
    constexpr int width = 40;
    const auto filled = (int) (fraction * width + 0.5);
    std::cerr << "\rrendering [" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ')
              << "] " << (int) (fraction * 100.0 + 0.5) << "%" << std::flush;
}
} // namespace

// Exits with 0 after a render or the help text, 1 when reading or rendering fails, and 2 for a bad
// command line.
int main (int argc, char** argv)
{
    using namespace kaldro5::render;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    bool wantsHelp = false;
    const auto options = parseRenderOptions (args, error, wantsHelp);

    // Comes before the test for empty options, because a request for help leaves them empty too.
    if (wantsHelp)
    {
        std::cout << renderUsage();
        return 0;
    }

    if (! options)
    {
        std::cerr << "kaldro5-render: " << error << "\n\n" << renderUsage();
        return 2;
    }

    NoteSchedule schedule;
    if (options->midiFile == juce::File())
        schedule = makeDemoPhrase();
    else if (! readMidiFile (options->midiFile, schedule, error))
    {
        std::cerr << "kaldro5-render: " << error << "\n";
        return 1;
    }

    // A bar only on a terminal, and only for renders long enough to be worth watching.
    const auto audioSeconds = schedule.endSeconds + options->tailSeconds;
    const bool showBar = options->showProgress && isatty (STDERR_FILENO) && audioSeconds > 5.0;

    const auto ok =
        renderToFile (*options, schedule, error, showBar ? std::function<void (double)> (drawProgress) : nullptr);

    // The bar ends without a line break, so this puts the closing message, success or error, on
    // its own line.
    if (showBar)
        std::cerr << "\n";

    if (! ok)
    {
        std::cerr << "kaldro5-render: " << error << "\n";
        return 1;
    }

    std::cout << "wrote " << options->output.getFullPathName() << " (" << juce::String (audioSeconds, 1) << " s, "
              << (int) options->sampleRate << " Hz, " << (options->numChannels == 1 ? "mono" : "stereo") << ")\n";
    return 0;
}
