// kaldro5-screenshot: opens a VST3 instrument's editor in a real window, as a Linux host does, and saves
// what the window shows as a PNG. Needs an X display; tools/screenshot/take-screenshot.sh provides a
// virtual one.

#include <kaldro5/hosting/ChunkChild.h>
#include <kaldro5/hosting/HostedEditor.h>
#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

#include <juce_graphics/juce_graphics.h>

#include <iostream>

// Returns 2 for bad arguments, 1 when a step fails and 0 once the PNG is written. The module,
// instrument and editor are made in that order, and as locals they are destroyed in reverse, so
// the editor goes before the instrument it was opened on.
int main (int argc, char** argv)
{
    if (argc < 3 || argc > 5)
    {
        std::cerr << "usage: kaldro5-screenshot MODULE.vst3 OUTPUT.png [SETTLE_MILLISECONDS [SCALE_PERCENT]]\n";
        return 2;
    }

    // getChildFile() takes an absolute path as it is, so both arguments may be relative or
    // absolute.
    const auto moduleFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    const auto settle = argc >= 4 ? juce::String (argv[3]).getIntValue() : 1000;
    // Text that is not a number reads as 0, which the range check then refuses.
    const auto percent = argc == 5 ? juce::String (argv[4]).getIntValue() : 100;
    if (percent < 75 || percent > 200)
    {
        std::cerr << "kaldro5-screenshot: the scale is 75 to 200 (percent)\n";
        return 2;
    }

    kaldro5::hosting::HostedEditor::prepareHost();

    std::string error;
    auto module = kaldro5::hosting::HostedModule::load (moduleFile.getFullPathName().toStdString(), error);
    if (module == nullptr)
    {
        std::cerr << "kaldro5-screenshot: cannot load " << moduleFile.getFullPathName() << ": " << error << "\n";
        return 1;
    }

    auto instrument = kaldro5::hosting::HostedInstrument::create (module, error);
    if (instrument == nullptr)
    {
        std::cerr << "kaldro5-screenshot: " << error << "\n";
        return 1;
    }

    // The window's scale as a project keeps it.
    if (percent != 100)
    {
        // The scale is written into the saved state before the editor opens: 150 percent becomes
        // scale="1.5". A missing state and a failed edit both end as an empty optional, so one
        // check covers them. At 100 the state is left untouched.
        const auto state = instrument->getState();
        const auto scaled = state.has_value() ? kaldro5::hosting::withChunkChild (
                                *state, "<WINDOW scale=\"" + juce::String (percent / 100.0).toStdString() + "\"/>")
                                              : std::nullopt;
        if (! scaled.has_value() || ! instrument->setState (*scaled))
        {
            std::cerr << "kaldro5-screenshot: cannot give the instrument its window's scale\n";
            return 1;
        }
    }

    auto editor = kaldro5::hosting::HostedEditor::open (*instrument, error);
    if (editor == nullptr)
    {
        std::cerr << "kaldro5-screenshot: " << error << "\n";
        return 1;
    }

    // A negative settle time counts as 0.
    editor->runFor (juce::jmax (0, settle));

    std::vector<uint8_t> rgb;
    if (! editor->capture (rgb))
    {
        std::cerr << "kaldro5-screenshot: cannot read the window's pixels\n";
        return 1;
    }

    // Left uncleared, since the loops set each pixel.
    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), false);
    for (int y = 0; y < editor->getHeight(); ++y)
        for (int x = 0; x < editor->getWidth(); ++x)
        {
            // Rows are packed, three bytes to a pixel: at width 800, x = 2 and y = 1 start at byte
            // (800 + 2) * 3 = 2406.
            const auto* p = &rgb[((size_t) y * (size_t) editor->getWidth() + (size_t) x) * 3];
            image.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2]));
        }

    // FileOutputStream continues at the end of an existing file, so an old picture has to go
    // first.
    output.deleteFile();
    juce::FileOutputStream out (output);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "kaldro5-screenshot: cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "saved " << editor->getWidth() << " x " << editor->getHeight() << " editor to "
              << output.getFullPathName() << "\n";
    return 0;
}
