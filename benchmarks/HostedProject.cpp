/*
 * Opens a plug-in bundle the way a host does and checks that it plays. The module is loaded first,
 * since instances are created from it; each instance then has its processing set up, may get a
 * saved state restored, and joins the list this object owns. Release runs the other way round,
 * instances before the module. Failures to load, create or set up go to requireThat with the
 * hosting library's error text.
 */
#include "HostedProject.h"

#include "Fatal.h"

#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double projectSampleRate = 48000.0;
constexpr int projectBlockSize = 512;
} // namespace

HostedProject::HostedProject() = default;
// Members are destroyed in reverse order of declaration, so the instances go before this object's
// hold on the module even when close was not called.
HostedProject::~HostedProject() = default;

void HostedProject::loadModule (const std::string& bundlePath)
{
    std::string error;
    module = kaldro5::hosting::HostedModule::load (bundlePath, error);
    requireThat (module != nullptr, "cannot load " + bundlePath + ": " + error);
}

void HostedProject::addInstance (const std::string& presetPath)
{
    std::string error;
    auto instance = kaldro5::hosting::HostedInstrument::create (module, error);
    requireThat (instance != nullptr, "cannot create an instance: " + error);
    requireThat (instance->setupProcessing (projectSampleRate, projectBlockSize, 2),
                 "cannot set up processing: " + instance->getLastError());

    if (! presetPath.empty())
        requireThat (instance->loadPreset (presetPath), "cannot restore the saved state: " + instance->getLastError());

    instances.push_back (std::move (instance));
}

void HostedProject::closeInstances()
{
    instances.clear();
}

void HostedProject::close()
{
    closeInstances();
    module.reset();
}

void HostedProject::checkBundleAndSavePreset (const std::string& bundlePath, const std::string& presetPath)
{
    HostedProject project;
    project.loadModule (bundlePath);
    project.addInstance ({});
    auto& instance = *project.instances.front();

    std::vector<float> left (projectBlockSize), right (projectBlockSize);
    float* channels[] = { left.data(), right.data() };
    float loudest = 0.0f;

    // Eight blocks of 512 frames at 48 kHz make 4096 frames, about 85 ms, for the note struck in
    // the first block to become audible; it is not let go in that time.
    for (int block = 0; block < 8; ++block)
    {
        std::vector<kaldro5::hosting::MidiEvent> events;
        if (block == 0)
            events.push_back (kaldro5::hosting::MidiEvent::noteOn (0, 0, 60, 0.8f));

        requireThat (instance.process (channels, 2, projectBlockSize, events),
                     "the hosted instance did not process: " + instance.getLastError());

        for (const auto* channel : channels)
            for (int i = 0; i < projectBlockSize; ++i)
                loudest = std::max (loudest, std::abs (channel[i]));
    }

    requireThat (loudest > 0.01f, "the hosted instance is silent: its bundle holds no usable bank");

    // Comes after the loudness check, so the state of a silent instance is not saved.
    requireThat (instance.savePreset (presetPath), "the hosted instance gave no state: " + instance.getLastError());
}
