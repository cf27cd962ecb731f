// kaldro5-room-picture: plays a click through each room of the built module (a copy of the bundle whose
// bank is one click, the room chosen through the state chunk, Reverb 100 % minus 0 %) and draws each
// room's decay per octave band and its echo density over time into one PNG.

#include "RoomMeasures.h"

#include <kaldro5/hosting/BuiltBundle.h>
#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <iostream>
#include <map>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::InstrumentState;
using kaldro5::hosting::MidiEvent;

// The click file is written at this rate and the instrument is run at it, so the click needs no
// rate conversion. It is also a whole 48 samples a millisecond, which the one-value-a-millisecond
// curves in main rely on.
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
// The order matters beyond this table: main picks the mid band by index (2 and 3), and bandColours
// and the legend loop expect exactly seven entries.
constexpr double centres[] = { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };
// These go into the state chunk as they stand. roomTitles follows the same order, and main takes
// index 3 as the cathedral when it chooses the time axis.
const char* const roomNames[] = { "classic", "chamber", "hall", "cathedral" };
const char* const roomTitles[] = { "Classic", "Chamber", "Concert hall", "Cathedral" };

// Returns the exit code, so main can report and leave in one statement: 1 for a failed run, as
// against 2 for wrong usage.
int fail (const juce::String& why)
{
    std::cerr << "kaldro5-room-picture: " << why << "\n";
    return 1;
}

// Builds the smallest bank that serves: one WAV holding a single full-scale sample, and one region
// on key 60, the key play() strikes. Root and key are the same, so the click sounds at its
// recorded speed. Returns false as soon as a step fails.
bool writeClickBank (const juce::File& folder)
{
    if (! folder.createDirectory())
        return false;
    juce::AudioBuffer<float> click (1, 4096);
    click.clear();
    // The impulse stands 64 samples (1.3 ms) into the file rather than on its first frame; main
    // measures from the onset it finds, so this delay does not count as part of the room.
    click.setSample (0, 64, 1.0f);
    juce::WavAudioFormat wav;
    const auto file = folder.getChildFile ("click.wav");
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    // The writer takes over the stream, hence release().
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, 1, 24, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (click, 0, click.getNumSamples()))
        return false;
    // Destroying the writer completes the WAV header and closes the file, which has to happen
    // before the module reads the bank.
    writer.reset();
    return folder.getChildFile ("KALDRO5.sfz")
        .replaceWithText ("<region> sample=click.wav lokey=60 hikey=60 pitch_keycenter=60\n");
}

// The state with its chunk's <ROOM .../> element naming another room; the framework's data after it kept.
InstrumentState withRoom (const InstrumentState& state, const std::string& room)
{
    // The chunk is four bytes kept as they are, a little-endian text length, the text, a zero
    // byte, then further data. With a length of 300 the text fills bytes 8 to 307, the zero is
    // byte 308 and the rest starts at 309, which is 8 + length + 1.
    const auto* bytes = state.component.data();
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    auto text = std::string ((const char*) bytes + 8, length);
    const auto start = text.find ("<ROOM");
    // The count runs from the element's start through its closing "/>". With <ROOM name="hall"/>
    // at 40, "/>" is found at 57, so 57 + 2 - 40 = 19 characters are replaced.
    if (start != std::string::npos)
        text.replace (start, text.find ("/>", start) + 2 - start, "<ROOM name=\"" + room + "\"/>");

    juce::MemoryOutputStream out;
    out.write (bytes, 4);
    // The new name may be longer or shorter than the old one, so the length is written afresh from
    // the edited text; the old one would put the zero byte and the data after it in the wrong
    // place.
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.write (bytes + 8 + length + 1, state.component.size() - (8 + length + 1));
    auto result = state;
    const auto* data = static_cast<const char*> (out.getData());
    result.component.assign (data, data + out.getDataSize());
    return result;
}

// Strikes the click once at full velocity and returns the left channel of what follows. main calls
// it twice with the same state and length, so the two results line up sample by sample and can be
// subtracted.
std::vector<double> play (HostedInstrument& instrument, const InstrumentState& state, double percent, double seconds)
{
    instrument.setupProcessing (rate, blockSize, 2);
    instrument.setState (state);
    // Set after the state, so that this value holds rather than a Reverb setting the state may
    // carry.
    instrument.setParameterNormalized (instrument.findParameter ("Reverb")->id, percent / 100.0);

    const auto total = (int) (seconds * rate);
    std::vector<double> left ((size_t) total);
    juce::AudioBuffer<float> block (2, blockSize);
    for (int pos = 0; pos < total; pos += blockSize)
    {
        // The last block may be short: 7 s is 336000 samples, or 1312 blocks of 256 and one of
        // 128.
        const auto n = std::min (blockSize, total - pos);
        std::vector<MidiEvent> events;
        if (pos == 0)
            events.push_back (MidiEvent::noteOn (0, 0, 60, 1.0f));
        block.clear();
        instrument.process (block.getArrayOfWritePointers(), 2, n, events);
        for (int i = 0; i < n; ++i)
            left[(size_t) (pos + i)] = block.getSample (0, i);
    }
    return left;
}

// What is drawn for one room. curves has one entry per entry of centres, in that order, so the
// same index finds the band's colour.
struct Figures
{
    std::vector<std::vector<double>> curves; // per band, dB, one value a millisecond
    std::vector<double> density;             // one value a millisecond
    double t30Mid = 0.0;
};

// Draws one graph with its frame, grid and labels into area. Line values are taken as one a
// millisecond from time 0, while xMax is in seconds; yReference is drawn as a grey line only when
// it lies strictly between yMin and yMax.
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, double xMax,
                const juce::String& xLabel, double yMin, double yMax, const juce::String& yLabel,
                const std::vector<std::pair<juce::Colour, std::vector<double>>>& lines, double yReference)
{
    g.setColour (juce::Colours::white);
    g.fillRect (area);
    const auto plot = area.reduced (48.0f, 26.0f).withTrimmedBottom (4.0f);
    g.setColour (juce::Colour (0xffe6e6e6));
    for (int k = 0; k <= 4; ++k)
    {
        const auto y = plot.getY() + plot.getHeight() * (float) k / 4.0f;
        g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
    }
    g.setColour (juce::Colours::black);
    g.drawRect (plot);
    g.setFont (juce::FontOptions (13.0f));
    g.drawText (title, area.withHeight (22.0f), juce::Justification::centred);
    g.setFont (juce::FontOptions (11.0f));
    for (int k = 0; k <= 4; ++k)
    {
        // Labels count down from the top because y grows downwards: for -60 to 0 they read 0, -15,
        // -30, -45 and -60.
        const auto value = yMax - (yMax - yMin) * k / 4.0;
        const auto y = plot.getY() + plot.getHeight() * (float) k / 4.0f;
        g.drawText (juce::String (value, 1), juce::Rectangle<float> (area.getX(), y - 7.0f, 44.0f, 14.0f),
                    juce::Justification::centredRight);
        const auto x = plot.getX() + plot.getWidth() * (float) k / 4.0f;
        g.drawText (juce::String (xMax * k / 4.0, 2),
                    juce::Rectangle<float> (x - 20.0f, plot.getBottom() + 2.0f, 40.0f, 14.0f),
                    juce::Justification::centred);
    }
    g.drawText (xLabel, juce::Rectangle<float> (plot.getRight() - 260.0f, plot.getBottom() + 14.0f, 260.0f, 14.0f),
                juce::Justification::centredRight);
    g.drawText (yLabel, juce::Rectangle<float> (plot.getRight() - 204.0f, plot.getY() + 2.0f, 200.0f, 14.0f),
                juce::Justification::centredRight);

    const auto toPoint = [&] (double x, double y)
    {
        // Only the level is clamped, so a decay below the floor runs along the bottom edge instead
        // of leaving the plot. Time needs no clamp, as the loop below stops at xMax.
        const auto cy = juce::jlimit (yMin, yMax, y);
        return juce::Point<float> (plot.getX() + plot.getWidth() * (float) (x / xMax),
                                   plot.getBottom() - plot.getHeight() * (float) ((cy - yMin) / (yMax - yMin)));
    };

    if (yReference > yMin && yReference < yMax)
    {
        g.setColour (juce::Colours::grey);
        g.drawLine (juce::Line<float> (toPoint (0.0, yReference), toPoint (xMax, yReference)), 1.0f);
    }

    for (const auto& [colour, values] : lines)
    {
        juce::Path path;
        for (size_t ms = 0; ms < values.size() && (double) ms / 1000.0 <= xMax; ++ms)
        {
            const auto p = toPoint ((double) ms / 1000.0, values[ms]);
            if (ms == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (1.5f));
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kaldro5-room-picture OUTPUT.png  (the module: $KALDRO5_VST3, else this build's)\n";
        return 2;
    }

    // Lives until main returns, so JUCE stays initialised for both the hosting and the drawing.
    juce::ScopedJuceInitialiser_GUI juce;
    // Resolved before the working directory moves to the session folder below; a relative
    // OUTPUT.png therefore lands where the user started the program.
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::File bundle (kaldro5::hosting::builtBundlePath());
    if (! bundle.isDirectory())
        return fail ("no built bundle at " + bundle.getFullPathName());

    // A copy of the bundle without its piano; the click bank in a session folder it finds instead.
    const auto scratch =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kaldro5-rooms", "");
    const auto copy = scratch.getChildFile ("KALDRO5 Vessmor.vst3");
    if (! bundle.copyDirectoryTo (copy))
        return fail ("cannot copy the bundle to " + copy.getFullPathName());
    copy.getChildFile ("Contents/Resources/KALDRO5").deleteRecursively();
    const auto session = scratch.getChildFile ("session");
    if (! writeClickBank (session.getChildFile ("Resources/KALDRO5")))
        return fail ("cannot write the click bank");
    session.setAsCurrentWorkingDirectory();

    std::string error;
    auto module = kaldro5::hosting::HostedModule::load (copy.getFullPathName().toStdString(), error);
    if (module == nullptr)
        return fail ("cannot load the module: " + juce::String (error));

    std::vector<Figures> figures;
    for (const auto* room : roomNames)
    {
        // Each room gets a new instance, so nothing from the previous room can ring on into this
        // one.
        auto instrument = HostedInstrument::create (module, error);
        if (instrument == nullptr || ! instrument->setupProcessing (rate, blockSize, 2))
            return fail ("cannot create an instance: " + juce::String (error));
        const auto base = instrument->getState();
        if (! base)
            return fail ("no state");
        const auto state = withRoom (*base, room);
        // Each room is rendered one second longer than its decay panel shows: 7 s for 6, 4 s for
        // 3.
        const auto seconds = std::string (room) == "cathedral" ? 7.0 : 4.0;
        const auto dry = play (*instrument, state, 0.0, seconds);
        auto ir = play (*instrument, state, 100.0, seconds);
        // Both runs contain the direct click, so the difference leaves what Reverb adds.
        for (size_t i = 0; i < ir.size(); ++i)
            ir[i] -= dry[i];

        Figures f;
        // Found once on the full-band response and used for every band and for the density, so
        // that they all share one time zero.
        const auto onset = roommeasures::onset (ir);
        double midSum = 0.0;
        for (size_t b = 0; b < std::size (centres); ++b)
        {
            const auto centre = centres[b];
            const auto band = roommeasures::octaveBand (ir, rate, centre);
            const auto curve = roommeasures::decayCurve (band, onset);
            std::vector<double> perMs;
            // Takes every 48th sample, one a millisecond. A rate that is not a multiple of 1000
            // would be cut to a whole step here and would stretch the time axis drawn from it.
            for (size_t i = 0; i < curve.size(); i += (size_t) (rate / 1000.0))
                perMs.push_back (curve[i]);
            f.curves.push_back (perMs);
            if (b == 2 || b == 3) // 500 Hz and 1 kHz: the mid band
                if (const auto d = roommeasures::decay (band, rate, onset))
                    midSum += d->t30 / 2.0;
        }
        f.t30Mid = midSum;
        f.density = roommeasures::echoDensity (ir, rate, onset);
        figures.push_back (f);
        instrument.reset();
    }
    // The module was loaded from the copy in the scratch folder, so it is let go before that
    // folder is deleted.
    module.reset();
    scratch.deleteRecursively();

    const juce::Colour bandColours[] = { juce::Colour (0xff3b1f8f), juce::Colour (0xff2c5fb8),
                                         juce::Colour (0xff1f9e89), juce::Colour (0xff5ab33a),
                                         juce::Colour (0xffc9a81a), juce::Colour (0xffe0662a),
                                         juce::Colour (0xffc0203c) };
    constexpr int width = 1200, rowHeight = 250;
    // Four rows of 250 pixels below a 30-pixel legend strip, 1030 in all; row r starts at 30 + 250
    // r.
    juce::Image image (juce::Image::RGB, width, rowHeight * 4 + 30, true);
    {
        // The enclosing braces end this context before the image is encoded, so all drawing is
        // finished by then.
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        g.setFont (juce::FontOptions (12.0f));
        juce::String legend ("Decay per octave band (Schroeder's curve, dB):");
        g.drawText (legend, 10, 6, 300, 18, juce::Justification::centredLeft);
        for (int b = 0; b < 7; ++b)
        {
            g.setColour (bandColours[b]);
            g.fillRect (320 + b * 90, 11, 16, 8);
            g.setColour (juce::Colours::black);
            g.drawText (juce::String ((int) centres[b]) + " Hz", 340 + b * 90, 6, 70, 18,
                        juce::Justification::centredLeft);
        }

        for (size_t r = 0; r < figures.size(); ++r)
        {
            const auto& f = figures[r];
            const auto row =
                juce::Rectangle<float> (0.0f, 30.0f + (float) r * rowHeight, (float) width, (float) rowHeight);
            std::vector<std::pair<juce::Colour, std::vector<double>>> bands;
            for (size_t b = 0; b < f.curves.size(); ++b)
                bands.push_back ({ bandColours[b], f.curves[b] });
            const auto xMax = r == 3 ? 6.0 : 3.0;
            // The reference equals the lower limit here, so drawPanel leaves the line out; the
            // density panel passes 1.0 within 0 to 1.2 and gets one.
            drawPanel (g, row.withWidth (width * 0.55f),
                       juce::String (roomTitles[r]) + ": decay per octave band, T30 mid " + juce::String (f.t30Mid, 2)
                           + " s",
                       xMax, "seconds after the first arrival", -60.0, 0.0, "dB", bands, -60.0);
            drawPanel (g, row.withTrimmedLeft (width * 0.55f),
                       juce::String (roomTitles[r]) + ": normalised echo density (1 = Gaussian noise)", 0.6,
                       "seconds after the first arrival", 0.0, 1.2, "", { { juce::Colour (0xff2c5fb8), f.density } },
                       1.0);
        }
    }

    // A FileOutputStream on an existing file writes after its present content, so an earlier
    // picture has to go first.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return fail ("cannot write " + output.getFullPathName());
    std::cout << "wrote " << output.getFullPathName() << "\n";
    return 0;
}
