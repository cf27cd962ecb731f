// kaldro5_benchmarks: render cost, load time, memory, a host's view of the instrument, streaming and
// polyphony, each beside a floor measured in the same run. Prints the benchmark library's report, then a summary table of figures
// and ratios. --quick runs every measurement briefly, only to prove that each still works.

#include "Benchmarks.h"
#include "FigureTable.h"
#include "FreshProcess.h"
#include "ShippedBank.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <iostream>
#include <string_view>
#include <vector>

int main (int argc, char** argv)
{
    // The processor's search for its bank ends in the working directory: the session folder links the
    // built bundle's bank there, so that every measurement plays the bank a host's instance plays.
    ShippedBank::getSession().setAsCurrentWorkingDirectory();

    // The parameter tree's timer needs the framework set up, as a host's wrapper sets it up.
    const juce::ScopedJuceInitialiser_GUI juce;

    if (FreshProcess::isChild (argc, argv))
        return FreshProcess::runChild (argc, argv);

    BenchmarkSettings settings;
    std::vector<char*> arguments;

    for (int i = 0; i < argc; ++i)
    {
        if (std::string_view (argv[i]) == "--quick")
            settings.quick = true;
        else
            arguments.push_back (argv[i]);
    }

    auto numArguments = (int) arguments.size();
    benchmark::Initialize (&numArguments, arguments.data());

    if (benchmark::ReportUnrecognizedArguments (numArguments, arguments.data()))
        return 1;

    // The headline table first; the measurements fill its rows.
    SharingFigures::define();

    registerRenderBenchmarks (settings);
    registerLoadBenchmark (settings);
    registerMemoryBenchmarks (settings);
    registerHostBenchmarks (settings);
    registerStreamingBenchmarks (settings);
    registerPolyphonyBenchmarks (settings);
    registerPedalBenchmarks (settings);
    registerTransposedKeyBenchmarks (settings);
    registerDemoRenderBenchmark (settings);
    registerRoomBenchmarks (settings);

    benchmark::RunSpecifiedBenchmarks();
    FigureTable::print (std::cout);
    benchmark::Shutdown();
    return 0;
}
