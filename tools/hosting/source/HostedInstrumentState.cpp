/*
 * Captures and restores the instrument's state, either as byte blobs in memory or as a VST3 preset
 * file. The component's state is the main part and goes to both halves; the controller's own blob
 * is optional, and empty means that there is none. Saving builds on getState, while loading checks
 * the file's class id before any state reaches the plug-in.
 */
#include "kaldro5/hosting/HostedInstrument.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

namespace kaldro5::hosting
{

using namespace Steinberg;

namespace
{

// An empty stream may have no memory at all, and a null pointer must not enter the pointer
// arithmetic below.
std::vector<char> contentsOf (MemoryStream& stream)
{
    const auto* data = stream.getData();
    return data != nullptr ? std::vector<char> (data, data + stream.getSize()) : std::vector<char>();
}

IPtr<MemoryStream> streamOf (const std::vector<char>& bytes)
{
    auto stream = owned (new MemoryStream());
    int32 written = 0;

    if (! bytes.empty())
        stream->write (const_cast<char*> (bytes.data()), static_cast<int32> (bytes.size()), &written);

    // Without the rewind a reader would start behind the bytes just written.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

} // namespace

std::optional<InstrumentState> HostedInstrument::getState()
{
    if (component == nullptr)
    {
        fail ("the instrument has been released");
        return std::nullopt;
    }

    auto componentStream = owned (new MemoryStream());

    if (component->getState (componentStream) != kResultOk)
    {
        fail ("the component did not give its state");
        return std::nullopt;
    }

    // A controller may keep nothing of its own; hosts then store an empty blob for it.
    auto controllerStream = owned (new MemoryStream());
    // Used without a null test because create refuses an instrument without controller and release
    // clears both together.
    const auto controllerResult = controller->getState (controllerStream);

    return InstrumentState { contentsOf (*componentStream),
                             controllerResult == kResultOk ? contentsOf (*controllerStream) : std::vector<char>() };
}

// The component comes first, then the controller learns the component's state, and its own state
// goes last so that it can build on that. The first refusal ends the sequence, and the steps
// already taken stay in effect.
bool HostedInstrument::setState (const InstrumentState& state)
{
    if (component == nullptr)
        return fail ("the instrument has been released");

    auto componentStream = streamOf (state.component);

    if (component->setState (componentStream) != kResultOk)
        return fail ("the component refused the state");

    // The component has read the stream to some position; the controller needs the same bytes from
    // the start.
    componentStream->seek (0, IBStream::kIBSeekSet, nullptr);

    if (controller->setComponentState (componentStream) != kResultOk)
        return fail ("the controller refused the component's state");

    if (! state.controller.empty() && controller->setState (streamOf (state.controller)) != kResultOk)
        return fail ("the controller refused its own state");

    return true;
}

bool HostedInstrument::savePreset (const std::string& path)
{
    // Taken before the file is opened, because mode "wb" empties an existing file; an instrument
    // that cannot give its state leaves an old preset untouched.
    const auto state = getState();

    if (! state)
        return false;

    auto file = owned (Vst::FileStream::open (path.c_str(), "wb"));

    if (file == nullptr)
        return fail ("cannot write " + path);

    // An empty controller blob is left out, as a controller without state of its own has no chunk.
    IPtr<MemoryStream> controllerStream;

    // If the blob is empty the pointer stays null, which tells the SDK to write no controller
    // chunk.
    if (! state->controller.empty())
        controllerStream = streamOf (state->controller);

    if (! Vst::PresetFile::savePreset (file, FUID::fromTUID (classId()), streamOf (state->component), controllerStream))
        return fail ("cannot write " + path);

    return true;
}

bool HostedInstrument::loadPreset (const std::string& path)
{
    if (component == nullptr)
        return fail ("the instrument has been released");

    auto file = owned (Vst::FileStream::open (path.c_str(), "rb"));

    if (file == nullptr)
        return fail ("cannot read " + path);

    Vst::PresetFile preset (file);

    // Has to come before getClassID, since the id is read from the file's header along with the
    // chunk list.
    if (! preset.readChunkList())
        return fail ("not a VST3 preset file: " + path);

    const auto expected = FUID::fromTUID (classId());

    // Tested here so that the error can name both classes; loadPreset gives no more than a plain
    // failure.
    if (preset.getClassID() != expected)
    {
        // An id prints as 32 hexadecimal digits and a terminator, 33 characters, so 40 are enough.
        char found[40] {}, ours[40] {};
        preset.getClassID().toString (found);
        expected.toString (ours);
        return fail ("the preset in " + path + " belongs to another plug-in (class " + found + ", not " + ours + ")");
    }

    if (! Vst::PresetFile::loadPreset (file, expected, component, controller))
        return fail ("the instrument refused the state in the preset " + path);

    return true;
}

} // namespace kaldro5::hosting
