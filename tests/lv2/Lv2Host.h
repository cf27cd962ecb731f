#pragma once

#include <juce_core/juce_core.h>

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** A small LV2 host on Debian's lilv, for the tests of the built LV2 bundle: it reads the bundle as hosts
    do, instantiates the plug-in with the features it requires and runs it block by block with MIDI and
    parameter messages in its control sequence.
*/
namespace lv2tests
{
/** The built bundle: $KALDRO5_LV2 when set, else the one this build made. */
juce::File builtLv2Bundle();

/** The host's URI-to-integer map (urid:map): URIs are numbered in the order they are first asked for.
    One thread at a time.
*/
class UridMap
{
public:
    LV2_URID map (const std::string& uri);
    LV2_URID_Map* feature() noexcept { return &mapFeature; }

    /** The URI of a number this map gave out (urid:unmap), null for any other. */
    const char* unmap (LV2_URID urid) const;
    LV2_URID_Unmap* unmapFeature() noexcept { return &unmapping; }

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid);

    std::vector<std::string> uris;
    LV2_URID_Map mapFeature { this, mapUri };
    LV2_URID_Unmap unmapping { this, unmapUrid };
};

/** A lilv world that knows exactly one bundle (not the system's plug-ins). */
class LoadedBundle
{
public:
    explicit LoadedBundle (const juce::File& bundle);
    ~LoadedBundle();

    LoadedBundle (const LoadedBundle&) = delete;
    LoadedBundle& operator= (const LoadedBundle&) = delete;

    /** The URIs of the plug-ins the bundle describes. */
    std::vector<std::string> pluginUris() const;

    /** The plug-in with this URI, or null. */
    const LilvPlugin* plugin (const std::string& uri) const;

    /** A node for a URI, freed with this object. */
    const LilvNode* node (const std::string& uri);

    LilvWorld* world() const noexcept { return lilvWorld; }

private:
    LilvWorld* lilvWorld = nullptr;
    std::vector<LilvNode*> nodes;
};

/** One message in the plug-in's control sequence, at a frame of the block. */
struct ControlMessage
{
    int frame = 0;
    std::array<uint8_t, 3> midi {};
    std::string parameterUri; // a patch:Set of this parameter when not empty, else a MIDI message
    float value = 0.0f;

    static ControlMessage noteOn (int frame, int note, int velocity);
    static ControlMessage noteOff (int frame, int note);
    static ControlMessage setParameter (int frame, std::string parameterUri, float value);
};

/** An instance of an instrument plug-in with a stereo output, run as an LV2 host runs it: blocks of at
    most the maximum length it was created with, its control sequence filled before each one.
*/
class Lv2Instrument
{
public:
    /** Null, with the reason, when the plug-in lacks the expected ports or does not instantiate. */
    static std::unique_ptr<Lv2Instrument> create (LoadedBundle& bundle, const LilvPlugin& plugin, double sampleRate,
                                                  int maxBlockLength, std::string& error);
    ~Lv2Instrument();

    Lv2Instrument (const Lv2Instrument&) = delete;
    Lv2Instrument& operator= (const Lv2Instrument&) = delete;

    /** Runs one block of numFrames frames into left and right, delivering the messages (in frame order). */
    void run (float* left, float* right, int numFrames, const std::vector<ControlMessage>& messages);

    /** The plug-in's state as a host writes it into a saved session (lilv's Turtle text); empty if the
        plug-in gives none.
    */
    std::string saveState (LoadedBundle& bundle, const LilvPlugin& plugin);

    /** Restores a state that saveState wrote, as a host does when it opens a session. */
    bool restoreState (LoadedBundle& bundle, const std::string& savedState);

private:
    Lv2Instrument() = default;
    void writeControlSequence (const std::vector<ControlMessage>& messages);

    UridMap urids;
    int32_t maxBlockLength = 0;
    float sampleRateOption = 0.0f;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    std::vector<LV2_Options_Option> options;
    LilvInstance* instance = nullptr;

    uint32_t leftPort = 0, rightPort = 0, controlInPort = 0, controlOutPort = 0;
    std::vector<uint64_t> controlIn, controlOut; // atom sequences, 64-bit aligned
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};
} // namespace lv2tests
