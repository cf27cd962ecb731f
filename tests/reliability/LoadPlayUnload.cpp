// A whole session with the module in a few steps, small enough to run under valgrind
// (scripts/memcheck.sh): load the bundle, play the shipped bank through two instances with the reverb
// on, save and restore the state, change the processing set-up, tear everything down, unload, and load
// and unload once more. Nothing but the hosting library is linked, so whatever valgrind reports comes
// from the module or the host classes.
//
//   kaldro5_load_play_unload [bundle.vst3]     (default: the bundle this build made)

#include <kaldro5/hosting/BuiltBundle.h>
#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::HostedModule;
using kaldro5::hosting::MidiEvent;

bool check (bool condition, const char* what)
{
    if (! condition)
        std::fprintf (stderr, "load-play-unload: %s\n", what);

    return condition;
}

bool play (HostedInstrument& instrument, int blockSize, int numBlocks)
{
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    float* channels[] = { left.data(), right.data() };
    float peak = 0.0f;

    for (int i = 0; i < numBlocks; ++i)
    {
        std::vector<MidiEvent> events;
        if (i % 10 == 0)
            for (const auto pitch : { 48, 55, 64, 71 })
                events.push_back (MidiEvent::noteOn (0, 0, pitch + i % 12, 0.8f));
        if (i % 10 == 5)
            for (const auto pitch : { 48, 55, 64, 71 })
                events.push_back (MidiEvent::noteOff (0, 0, pitch + (i - 5) % 12));

        if (! instrument.process (channels, 2, blockSize, events))
            return check (false, instrument.getLastError().c_str());

        for (const auto* channel : channels)
            for (int s = 0; s < blockSize; ++s)
                peak = std::isfinite (channel[s]) ? std::max (peak, std::abs (channel[s])) : INFINITY;
    }

    return check (peak > 0.0f, "the instrument stayed silent") && check (std::isfinite (peak), "non-finite output");
}

bool session (const std::string& bundle)
{
    std::string error;
    auto module = HostedModule::load (bundle, error);
    if (! check (module != nullptr, error.c_str()))
        return false;

    auto first = HostedInstrument::create (module, error);
    auto second = HostedInstrument::create (module, error);
    if (! check (first != nullptr && second != nullptr, error.c_str()))
        return false;

    if (auto reverb = first->findParameter ("Reverb"))
        first->setParameterNormalized (reverb->id, 0.3);

    const auto state = first->getState();

    return check (first->setupProcessing (44100.0, 512, 2) && second->setupProcessing (48000.0, 128, 2),
                  "set-up refused")
        && play (*first, 512, 100) && play (*second, 128, 200)
        && check (state.has_value() && second->setState (*state), "state refused")
        && check (first->setupProcessing (96000.0, 1024, 2), "second set-up refused") && play (*first, 1024, 50);
}
} // namespace

int main (int argc, char** argv)
{
    const auto bundle = argc > 1 ? std::string (argv[1]) : kaldro5::hosting::builtBundlePath();

    for (int round = 0; round < 2; ++round)
        if (! session (bundle))
            return EXIT_FAILURE;

    std::puts ("load-play-unload: two sessions played and unloaded");
    return EXIT_SUCCESS;
}
