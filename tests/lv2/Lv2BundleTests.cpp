// What an LV2 host reads from the built bundle before it runs anything: the plug-in's URI, its ports,
// its parameters, its editor and its bank, read through Debian's lilv (the library Ardour, Qtractor and
// Carla build on) and its lv2info.

#include "Lv2Host.h"
#include "ProgramRun.h"
#include "TestAudio.h"
#include "bankfile/BankLocator.h"
#include "editor/Kaldro5AudioProcessorEditor.h"
#include "plugin/ParameterIds.h"

#include <gtest/gtest.h>

namespace
{
using lv2tests::LoadedBundle;

// Hosts save it in every session that uses the instrument: it never changes.
constexpr const char* pluginUri = "https://www.vessmor.com/plugins/kaldro5-vessmor";

// Puts a short term after the LV2 core namespace, so lv2Core ("AudioPort") gives the full URI that
// ends in lv2core#AudioPort.
std::string lv2Core (const char* term)
{
    return std::string ("http://lv2plug.in/ns/lv2core#") + term;
}

// Loads the bundle afresh for each test, since GoogleTest builds a new fixture every time. The
// bundle is read while the members are constructed, before SetUp looks at the folder; SetUp then
// finds the plug-in and stops the test if there is none, so test bodies may use the pointer
// unchecked.
class Lv2Bundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (lv2tests::builtLv2Bundle().isDirectory()) << "set KALDRO5_LV2 to the built bundle";
        plugin = bundle.plugin (pluginUri);
        ASSERT_NE (plugin, nullptr) << "no plug-in " << pluginUri << " in "
                                    << lv2tests::builtLv2Bundle().getFullPathName();
        // lilv reads the files a manifest points to (dsp.ttl) on first use; the queries below ask the world
        // directly, so they are read first.
        EXPECT_GE (lilv_world_load_resource (bundle.world(), bundle.node (pluginUri)), 1);
    }

    /** The plug-in's values of a property of a subject (a parameter, say), as text. */
    std::vector<std::string> valuesOf (const std::string& subject, const std::string& property)
    {
        std::vector<std::string> result;
        // The null object is a wildcard: every value of the property matches. A subject without
        // the property gives an empty vector.
        auto* found = lilv_world_find_nodes (bundle.world(), bundle.node (subject), bundle.node (property), nullptr);
        LILV_FOREACH (nodes, i, found)
        {
            const auto* n = lilv_nodes_get (found, i);
            // lilv_node_as_uri gives null for a literal, so the kind of node is asked first.
            // Numbers arrive as text too and are parsed by the caller.
            result.emplace_back (lilv_node_is_uri (n) ? lilv_node_as_uri (n) : lilv_node_as_string (n));
        }
        // The matches belong to the caller; the strings in the result are copies and outlive them.
        lilv_nodes_free (found);
        return result;
    }

    LoadedBundle bundle { lv2tests::builtLv2Bundle() };
    // Owned by the world inside bundle, so it is not freed here and is valid just as long as the
    // bundle.
    const LilvPlugin* plugin = nullptr;
};
} // namespace

TEST_F (Lv2Bundle, DescribesOneInstrumentUnderTheMakersAddress)
{
    EXPECT_EQ (bundle.pluginUris(), std::vector<std::string> { pluginUri });
    // The added slash makes the match end where the address ends; a longer host name that begins
    // with the same letters would fail.
    EXPECT_TRUE (juce::String (pluginUri).startsWith (juce::String (websiteUrl) + "/"));
    EXPECT_TRUE (lilv_plugin_verify (plugin));

    // lilv hands over the name as a new node to be freed, whereas the library URI further down
    // still belongs to the plug-in.
    auto* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "KALDRO5 Vessmor");
    lilv_node_free (name);

    const auto types = valuesOf (pluginUri, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    EXPECT_NE (std::find (types.begin(), types.end(), lv2Core ("InstrumentPlugin")), types.end());

    // The module is the bundle's own file, beside which the locator finds the bank.
    auto* library = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
    // juce::File keeps its own copy of the path, so lilv's string can be released straight away.
    const juce::File libraryFile (library);
    lilv_free (library);
    EXPECT_EQ (libraryFile.getParentDirectory(), lv2tests::builtLv2Bundle());
}

TEST_F (Lv2Bundle, TakesMidiInAndGivesStereoOutWithoutAudioInputs)
{
    struct Port
    {
        const char* symbol;
        const char* direction;
        std::string kind;
    };
    const std::string atomPort = "http://lv2plug.in/ns/ext/atom#AtomPort";
    const Port expected[] = {
        { "audio_out_1", "OutputPort", lv2Core ("AudioPort") },
        { "audio_out_2", "OutputPort", lv2Core ("AudioPort") },
        { "in", "InputPort", atomPort },
        { "out", "OutputPort", atomPort },
        { "latency", "OutputPort", lv2Core ("ControlPort") },
        { "freeWheeling", "InputPort", lv2Core ("ControlPort") },
        { "enabled", "InputPort", lv2Core ("ControlPort") },
    };

    // An equal count here and a hit for every symbol below together rule out an extra port, such
    // as an audio input.
    ASSERT_EQ (lilv_plugin_get_num_ports (plugin), std::size (expected));
    for (const auto& p : expected)
    {
        auto* symbol = lilv_new_string (bundle.world(), p.symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        // The symbol node serves the lookup alone; the port found belongs to the plug-in and stays
        // valid.
        lilv_node_free (symbol);
        ASSERT_NE (port, nullptr) << p.symbol;
        EXPECT_TRUE (lilv_port_is_a (plugin, port, bundle.node (lv2Core (p.direction)))) << p.symbol;
        EXPECT_TRUE (lilv_port_is_a (plugin, port, bundle.node (p.kind))) << p.symbol;
    }

    auto* in = lilv_new_string (bundle.world(), "in");
    // Being an atom port does not say which events a port takes, so support for MIDI is asked for
    // separately.
    EXPECT_TRUE (lilv_port_supports_event (plugin, lilv_plugin_get_port_by_symbol (plugin, in),
                                           bundle.node ("http://lv2plug.in/ns/ext/midi#MidiEvent")));
    lilv_node_free (in);
}

TEST_F (Lv2Bundle, ListsTheTwoParametersWithTheirRangesAndDefaults)
{
    struct Parameter
    {
        const char* id;
        const char* label;
        float minimum, maximum, defaultValue;
    };
    const Parameter expected[] = {
        { ParameterIds::volumeDb, "Volume", -60.0f, 12.0f, -6.0f },
        { ParameterIds::reverbMix, "Reverb", 0.0f, 100.0f, 0.0f },
    };

    // Stays in the order of expected, because the last loop pairs the two by index; the comparison
    // below sorts a copy instead.
    std::vector<std::string> expectedUris;
    for (const auto& p : expected)
        expectedUris.push_back (std::string (pluginUri) + ":" + p.id);

    for (const auto* access : { "writable", "readable" })
    {
        auto listed = valuesOf (pluginUri, std::string ("http://lv2plug.in/ns/ext/patch#") + access);
        // The order in which lilv returns matches is no part of the bundle's promise, so both
        // lists are sorted before they are compared.
        std::sort (listed.begin(), listed.end());
        auto sortedExpected = expectedUris;
        std::sort (sortedExpected.begin(), sortedExpected.end());
        EXPECT_EQ (listed, sortedExpected) << access;
    }

    // Gives NaN when the property is missing or stated more than once. NaN equals nothing, itself
    // included, so the comparison below then fails.
    const auto number = [&] (const std::string& subject, const char* term)
    {
        const auto values = valuesOf (subject, lv2Core (term));
        return values.size() == 1 ? juce::String (values.front()).getFloatValue() : std::nanf ("");
    };

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& uri = expectedUris[i];
        EXPECT_EQ (valuesOf (uri, "http://www.w3.org/2000/01/rdf-schema#label"),
                   std::vector<std::string> { expected[i].label });
        // Exact comparison works here, as these whole numbers have exact float values.
        EXPECT_EQ (number (uri, "minimum"), expected[i].minimum) << uri;
        EXPECT_EQ (number (uri, "maximum"), expected[i].maximum) << uri;
        EXPECT_EQ (number (uri, "default"), expected[i].defaultValue) << uri;
    }
}

TEST_F (Lv2Bundle, OffersTheEditorAsAnX11Ui)
{
    auto* uis = lilv_plugin_get_uis (plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    // The UI belongs to the collection, which is therefore freed last.
    const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    EXPECT_TRUE (lilv_ui_is_a (ui, bundle.node ("http://lv2plug.in/ns/extensions/ui#X11UI")));
    // The editor must live in the same binary as the instrument itself.
    EXPECT_TRUE (lilv_node_equals (lilv_ui_get_binary_uri (ui), lilv_plugin_get_library_uri (plugin)));
    lilv_uis_free (uis);
}

TEST_F (Lv2Bundle, CarriesTheShippedBankWhereTheLocatorFindsIt)
{
    auto* library = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
    const juce::File libraryFile (library);
    lilv_free (library);

    const testaudio::ScratchFolder elsewhere;
    const auto found = findBankFile (libraryFile, elsewhere.get());
    // Comparing two juce::File objects compares paths alone, so whether the file is really there
    // is checked on its own below.
    EXPECT_EQ (found, lv2tests::builtLv2Bundle().getChildFile ("Resources/KALDRO5/KALDRO5.sfz"));
    EXPECT_TRUE (found.existsAsFile());
}

// Uses no fixture: lv2info reads the bundle in a process of its own, as a user's shell would run
// it.
TEST (Lv2Info, ReadsTheBundleWithoutComplaint)
{
    const auto bundle = lv2tests::builtLv2Bundle();
    // LV2_PATH lists folders that contain bundles, hence the parent folder. Setting it through env
    // changes it for the child process alone.
    const auto run = testsupport::runProgram (
        { "env", "LV2_PATH=" + bundle.getParentDirectory().getFullPathName(), "lv2info", pluginUri });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Name:              KALDRO5 Vessmor")) << run.output;
    EXPECT_TRUE (run.output.contains ("Symbol:      audio_out_2")) << run.output;
    // These searches cover the whole output in either case, so even a longer word that contains
    // "error" or "warning" fails the test.
    EXPECT_FALSE (run.output.containsIgnoreCase ("error")) << run.output;
    EXPECT_FALSE (run.output.containsIgnoreCase ("warning")) << run.output;
}
