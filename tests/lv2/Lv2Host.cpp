/*
 * Acts as a small LV2 host on top of lilv: it loads one bundle into a world of its own,
 * instantiates a plug-in from it, runs blocks of audio and saves or restores its state. One URID
 * map serves the instance throughout: the numbers the plug-in receives through its features are
 * those used to write its control events and its state. Creation connects the control and event
 * ports once to memory held by the instrument and activates it; each run then rewrites the events
 * and connects the caller's audio buffers. The world must outlive the instances made from it.
 */
#include "Lv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>

namespace lv2tests
{
juce::File builtLv2Bundle()
{
    // The environment variable wins over the path compiled in, and an empty one counts as unset.
    // The folder is not checked here.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KALDRO5_LV2", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (KALDRO5_LV2_BUNDLE));
}

//==============================================================================
LV2_URID UridMap::map (const std::string& uri)
{
    // A URID is the position in the list plus one, because LV2 keeps 0 for "no URID". The first
    // URI gets 1, the second 2, and asking again for a known one gives the same number.
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return (LV2_URID) (i + 1);

    uris.push_back (uri);
    return (LV2_URID) uris.size();
}

// The C callback handed to the plug-in; the handle must point to a UridMap, as the cast takes it
// on trust.
LV2_URID UridMap::mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<UridMap*> (handle)->map (uri);
}

// Reverses map: with three URIs stored, 3 reads uris[2], while 0 and 4 give null.
const char* UridMap::unmap (LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

const char* UridMap::unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    return static_cast<const UridMap*> (handle)->unmap (urid);
}

//==============================================================================
LoadedBundle::LoadedBundle (const juce::File& bundle) : lilvWorld (lilv_world_new())
{
    // lilv wants the bundle as a file URI ending in a slash.
    auto* bundleUri = lilv_new_file_uri (lilvWorld, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
    // Loads this bundle alone rather than everything on the LV2 path, so plug-ins installed on the
    // machine do not show up in the results.
    lilv_world_load_bundle (lilvWorld, bundleUri);
    lilv_node_free (bundleUri);
}

LoadedBundle::~LoadedBundle()
{
    // Nodes belong to a world, so they go before it does.
    for (auto* n : nodes)
        lilv_node_free (n);
    lilv_world_free (lilvWorld);
}

std::vector<std::string> LoadedBundle::pluginUris() const
{
    std::vector<std::string> result;
    const auto* plugins = lilv_world_get_all_plugins (lilvWorld);
    // The first argument names the kind of collection, from which the macro builds lilv's function
    // names; the last is the variable itself.
    LILV_FOREACH (plugins, i, plugins)
    result.emplace_back (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i))));
    return result;
}

// Gives null for an unknown URI. What it finds belongs to the world, so callers must not free it.
const LilvPlugin* LoadedBundle::plugin (const std::string& uri) const
{
    auto* uriNode = lilv_new_uri (lilvWorld, uri.c_str());
    const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uriNode);
    lilv_node_free (uriNode);
    return found;
}

// Makes a new node on each call and keeps it until the destructor, so callers can pass the result
// straight into a query without freeing it.
const LilvNode* LoadedBundle::node (const std::string& uri)
{
    nodes.push_back (lilv_new_uri (lilvWorld, uri.c_str()));
    return nodes.back();
}

//==============================================================================
ControlMessage ControlMessage::noteOn (int frame, int note, int velocity)
{
    // The empty parameter URI marks a message as MIDI; writeControlSequence chooses by it. Status
    // 0x90 is a note-on on the first channel.
    return { frame, { 0x90, (uint8_t) note, (uint8_t) velocity }, {}, 0.0f };
}

ControlMessage ControlMessage::noteOff (int frame, int note)
{
    return { frame, { 0x80, (uint8_t) note, 0 }, {}, 0.0f };
}

ControlMessage ControlMessage::setParameter (int frame, std::string parameterUri, float value)
{
    return { frame, {}, std::move (parameterUri), value };
}

//==============================================================================
std::unique_ptr<Lv2Instrument> Lv2Instrument::create (LoadedBundle& bundle, const LilvPlugin& plugin, double sampleRate,
                                                      int maxBlockLength, std::string& error)
{
    std::unique_ptr<Lv2Instrument> result (new Lv2Instrument());
    auto& self = *result;

    // Notes a missing port in error and leaves the index as it was.
    const auto portIndex = [&] (const char* symbol, uint32_t& index)
    {
        auto* symbolNode = lilv_new_string (bundle.world(), symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (&plugin, symbolNode);
        lilv_node_free (symbolNode);
        if (port == nullptr)
            error += std::string ("no port \"") + symbol + "\"; ";
        else
            index = lilv_port_get_index (&plugin, port);
        return port != nullptr;
    };

    uint32_t latencyPort = 0, freeWheelingPort = 0, enabledPort = 0;
    // The loop looks a port up before it consults allPorts. The other way round, && would skip the
    // lookups after a first failure and the error would name one missing port instead of all.
    bool allPorts = true;
    for (auto [symbol, index] :
         { std::pair { "audio_out_1", &self.leftPort }, std::pair { "audio_out_2", &self.rightPort },
           std::pair { "in", &self.controlInPort }, std::pair { "out", &self.controlOutPort },
           std::pair { "latency", &latencyPort }, std::pair { "freeWheeling", &freeWheelingPort },
           std::pair { "enabled", &enabledPort } })
        allPorts = portIndex (symbol, *index) && allPorts;

    if (! allPorts)
        return nullptr;

    // What the plug-in requires: urid:map, the options (its maximum block length) and the promise of
    // bounded blocks.
    self.maxBlockLength = maxBlockLength;
    self.sampleRateOption = (float) sampleRate;
    const auto intType = self.urids.map (LV2_ATOM__Int);
    // Each option holds a pointer to its value, so the values are members of the instrument rather
    // than locals. The entry of zeros ends the list.
    self.options = {
        { LV2_OPTIONS_INSTANCE, 0, self.urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
          &self.maxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, self.urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType,
          &self.maxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, self.urids.map (LV2_PARAMETERS__sampleRate), sizeof (float),
          self.urids.map (LV2_ATOM__Float), &self.sampleRateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    self.features = { { LV2_URID__map, self.urids.feature() },
                      { LV2_URID__unmap, self.urids.unmapFeature() },
                      { LV2_OPTIONS__options, self.options.data() },
                      { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
    // The list points into features, which must not be resized from here on. It ends with a null,
    // as LV2 expects, and is used again when state is saved and restored.
    for (const auto& f : self.features)
        self.featureList.push_back (&f);
    self.featureList.push_back (nullptr);

    self.instance = lilv_plugin_instantiate (&plugin, sampleRate, self.featureList.data());
    if (self.instance == nullptr)
    {
        error = "the plug-in did not instantiate";
        return nullptr;
    }

    // Room for the messages of a block, as the port's rsz:minimumSize asks.
    self.controlIn.assign (8192 / sizeof (uint64_t), 0);
    // Elements of 64 bits give the 8-byte alignment atoms need; 1024 of them make the 8192 bytes.
    self.controlOut.assign (8192 / sizeof (uint64_t), 0);
    // The plug-in keeps these addresses, so the vectors must keep their size for as long as it
    // runs.
    lilv_instance_connect_port (self.instance, self.controlInPort, self.controlIn.data());
    lilv_instance_connect_port (self.instance, self.controlOutPort, self.controlOut.data());
    lilv_instance_connect_port (self.instance, latencyPort, &self.latency);
    lilv_instance_connect_port (self.instance, freeWheelingPort, &self.freeWheeling);
    lilv_instance_connect_port (self.instance, enabledPort, &self.enabled);
    lilv_instance_activate (self.instance);
    return result;
}

Lv2Instrument::~Lv2Instrument()
{
    // When instantiation fails, create destroys an object whose instance is null.
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

void Lv2Instrument::writeControlSequence (const std::vector<ControlMessage>& messages)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, urids.feature());
    // Starts again at the front of the buffer, over the events of the block before.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.data()),
                               controlIn.size() * sizeof (uint64_t));

    LV2_Atom_Forge_Frame sequence;
    // Unit 0 means that event times count frames.
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    // Events are written in the order given, and a sequence must not go back in time, so callers
    // pass them sorted by frame.
    for (const auto& m : messages)
    {
        lv2_atom_forge_frame_time (&forge, m.frame);

        if (m.parameterUri.empty())
        {
            lv2_atom_forge_atom (&forge, (uint32_t) m.midi.size(), urids.map (LV2_MIDI__MidiEvent));
            // The write pads the body to 8 bytes while the atom's size stays 3. A note thus takes
            // 24 bytes with its time and header, and 340 of them fit in 8192 bytes after the 16 of
            // the sequence's head.
            lv2_atom_forge_write (&forge, m.midi.data(), (uint32_t) m.midi.size());
            continue;
        }

        LV2_Atom_Forge_Frame object;
        // A parameter change travels as a patch:Set object: the property names the parameter, the
        // value holds its new setting.
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (m.parameterUri));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, m.value);
        // Frames close in the reverse order of opening; the object must end before the next event
        // starts, or that event would count as part of it.
        lv2_atom_forge_pop (&forge, &object);
    }

    lv2_atom_forge_pop (&forge, &sequence);
}

void Lv2Instrument::run (float* left, float* right, int numFrames, const std::vector<ControlMessage>& messages)
{
    jassert (numFrames <= maxBlockLength);
    writeControlSequence (messages);

    // An output sequence is handed over empty, its size saying how much room it has.
    auto* out = reinterpret_cast<LV2_Atom*> (controlOut.data());
    // The plug-in replaces size and type with those of what it wrote, so both are set again before
    // every run. The size leaves out the atom's own header: 8192 - 8 = 8184 bytes.
    out->size = (uint32_t) (controlOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
    out->type = urids.map (LV2_ATOM__Chunk);

    // The audio buffers may differ from call to call, so they are connected each time.
    lilv_instance_connect_port (instance, leftPort, left);
    lilv_instance_connect_port (instance, rightPort, right);
    lilv_instance_run (instance, (uint32_t) numFrames);
}

std::string Lv2Instrument::saveState (LoadedBundle& bundle, const LilvPlugin& plugin)
{
    // The plug-in's own properties only: its control ports hold nothing a session keeps.
    const auto noPortValues = [] (const char*, void*, uint32_t*, uint32_t*) -> const void* { return nullptr; };
    auto* state = lilv_state_new_from_instance (&plugin, instance, urids.feature(), nullptr, nullptr, nullptr, nullptr,
                                                noPortValues, nullptr, 0, featureList.data());
    if (state == nullptr)
        return {};

    auto* text = lilv_state_to_string (bundle.world(), urids.feature(), urids.unmapFeature(), state,
                                       "urn:kaldro5:test-session", nullptr);
    // A std::string must not be built from null, so a failed conversion becomes an empty string,
    // the same answer as when no state was obtained.
    std::string result = text != nullptr ? text : "";
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

bool Lv2Instrument::restoreState (LoadedBundle& bundle, const std::string& savedState)
{
    auto* state = lilv_state_new_from_string (bundle.world(), urids.feature(), savedState.c_str());
    // False means that the text could not be read as a state. lilv_state_restore returns nothing,
    // so true does not tell whether the plug-in accepted the values.
    if (state == nullptr)
        return false;

    // No setter for port values is passed, which matches saveState: properties alone are restored.
    lilv_state_restore (state, instance, nullptr, nullptr, 0, featureList.data());
    lilv_state_free (state);
    return true;
}
} // namespace lv2tests
