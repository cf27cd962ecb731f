#include "HostedProject.h"

#include "Fatal.h"

#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace
{
constexpr double projectSampleRate = 48000.0;
constexpr int projectBlockSize = 512;
} // namespace

HostedProject::HostedProject() = default;
HostedProject::~HostedProject() = default;

void HostedProject::loadModule (const std::string& bundlePath)
{
    std::string error;
    module = kaldro5::hosting::HostedModule::load (bundlePath, error);
    requireThat (module != nullptr, "cannot load " + bundlePath + ": " + error);
}

void HostedProject::addInstance (const kaldro5::hosting::InstrumentState& savedState)
{
    std::string error;
    auto instance = kaldro5::hosting::HostedInstrument::create (module, error);
    requireThat (instance != nullptr, "cannot create an instance: " + error);
    requireThat (instance->setupProcessing (projectSampleRate, projectBlockSize, 2), "cannot set up processing: " + instance->getLastError());

    if (! savedState.component.empty())
        requireThat (instance->setState (savedState), "cannot restore the saved state: " + instance->getLastError());

    instances.push_back (std::move (instance));
}

void HostedProject::close()
{
    instances.clear();
    module.reset();
}

kaldro5::hosting::InstrumentState HostedProject::checkBundleAndSaveState (const std::string& bundlePath)
{
    HostedProject project;
    project.loadModule (bundlePath);
    project.addInstance ({});
    auto& instance = *project.instances.front();

    std::vector<float> left (projectBlockSize), right (projectBlockSize);
    float* channels[] = { left.data(), right.data() };
    float loudest = 0.0f;

    for (int block = 0; block < 8; ++block)
    {
        std::vector<kaldro5::hosting::MidiEvent> events;
        if (block == 0)
            events.push_back (kaldro5::hosting::MidiEvent::noteOn (0, 0, 60, 0.8f));

        requireThat (instance.process (channels, 2, projectBlockSize, events), "the hosted instance did not process: " + instance.getLastError());

        for (const auto* channel : channels)
            for (int i = 0; i < projectBlockSize; ++i)
                loudest = std::max (loudest, std::abs (channel[i]));
    }

    requireThat (loudest > 0.01f, "the hosted instance is silent: its bundle holds no usable bank");

    const auto state = instance.getState();
    requireThat (state.has_value(), "the hosted instance gave no state: " + instance.getLastError());
    return *state;
}

namespace
{
void writeBlob (std::ofstream& out, const std::vector<char>& blob)
{
    const auto size = (std::uint64_t) blob.size();
    out.write (reinterpret_cast<const char*> (&size), sizeof (size));
    out.write (blob.data(), (std::streamsize) blob.size());
}

std::vector<char> readBlob (std::ifstream& in)
{
    std::uint64_t size = 0;
    in.read (reinterpret_cast<char*> (&size), sizeof (size));
    requireThat (in.good() && size < (1u << 30), "the saved state file is damaged");

    std::vector<char> blob ((size_t) size);
    in.read (blob.data(), (std::streamsize) size);
    requireThat (in.good() || size == 0, "the saved state file is damaged");
    return blob;
}
} // namespace

void HostedProject::writeStateFile (const kaldro5::hosting::InstrumentState& state, const std::string& path)
{
    std::ofstream out (path, std::ios::binary);
    writeBlob (out, state.component);
    writeBlob (out, state.controller);
    requireThat (out.good(), "cannot write " + path);
}

kaldro5::hosting::InstrumentState HostedProject::readStateFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    requireThat (in.is_open(), "cannot read " + path);

    kaldro5::hosting::InstrumentState state;
    state.component = readBlob (in);
    state.controller = readBlob (in);
    return state;
}
