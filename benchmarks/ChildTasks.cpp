#include "ChildTasks.h"

#include "Clocks.h"
#include "DecodeAlone.h"
#include "Fatal.h"
#include "HostedProject.h"
#include "ResidentMemory.h"
#include "ShippedBank.h"
#include "StreamingTasks.h"

#include <algorithm>
#include <functional>
#include <malloc.h>
#include <map>

namespace
{
using Arguments = std::vector<std::string>;

// Everything a measurement needs that is not part of it (the bank's regions, the decoders) is set up
// before its first reading.

bool loadProcessor (const Arguments&, std::ostream& out)
{
    ShippedBank::get();

    // Process CPU time: the first processor decodes on several threads.
    const auto cpu = processCpuSeconds();
    const auto wall = wallSeconds();
    const auto processor = std::make_unique<Kaldro5AudioProcessor>();
    out << "cpu=" << processCpuSeconds() - cpu << "\nwall=" << wallSeconds() - wall << "\n";

    requireWholeBankLoaded (*processor);

    // Further processors, while the first is alive, as a project's further instances are created.
    constexpr int numFurther = 7;
    std::vector<std::unique_ptr<Kaldro5AudioProcessor>> further;
    const auto furtherStart = wallSeconds();

    while (further.size() < numFurther)
        further.push_back (std::make_unique<Kaldro5AudioProcessor>());

    out << "further=" << (wallSeconds() - furtherStart) / numFurther << "\n";

    for (auto& p : further)
        requireWholeBankLoaded (*p);

    return true;
}

bool loadDecode (const Arguments& arguments, std::ostream& out)
{
    const auto quick = ! arguments.empty() && arguments[0] == "quick";
    const auto files = ShippedBank::get().getSampleFiles (quick);
    DecodeAlone decoder;

    const auto cpu = threadCpuSeconds();
    const auto wall = wallSeconds();
    decoder.decode (files);
    out << "cpu=" << threadCpuSeconds() - cpu << "\nwall=" << wallSeconds() - wall << "\n";

    requireThat (decoder.getDecodedBytes() == ShippedBank::get().getFloatBytes (quick),
                 "decoding alone gave a different amount of audio");
    return true;
}

bool memoryProcessor (const Arguments&, std::ostream& out)
{
    ShippedBank::get();

    const auto baseline = residentBytes();
    const auto first = makeLoadedProcessor();
    const auto afterFirst = residentBytes();
    const auto second = makeLoadedProcessor();
    const auto afterSecond = residentBytes();

    std::vector<std::unique_ptr<Kaldro5AudioProcessor>> more;
    while (more.size() < 6)
        more.push_back (makeLoadedProcessor());

    const auto afterEight = residentBytes();

    out << "first=" << afterFirst - baseline << "\nsecond=" << afterSecond - afterFirst
        << "\neight=" << afterEight - baseline << "\ndecoded=" << getDecodedBytesHeldBy (*first) << "\n";
    return true;
}

bool openProject (const Arguments& arguments, std::ostream& out)
{
    if (arguments.size() != 3)
        return false;

    const auto& savedState = arguments[1];
    const auto numInstances = std::stoi (arguments[2]);
    HostedProject project;

    const auto start = wallSeconds();
    project.loadModule (arguments[0]);
    const auto moduleLoaded = wallSeconds();

    // Each instance's own time, and the CPU of opening them all (every thread: the first decodes on
    // several).
    const auto cpu = processCpuSeconds();
    double first = 0.0, further = 0.0, slowestFurther = 0.0;

    for (int i = 0; i < numInstances; ++i)
    {
        const auto instanceStart = wallSeconds();
        project.addInstance (savedState);
        const auto took = wallSeconds() - instanceStart;

        if (i == 0)
            first = took;
        else
        {
            further += took;
            slowestFurther = std::max (slowestFurther, took);
        }
    }

    out << "module=" << moduleLoaded - start << "\nwall=" << wallSeconds() - start
        << "\ncpu=" << processCpuSeconds() - cpu << "\nfirst=" << first
        << "\nfurther=" << (numInstances > 1 ? further / (numInstances - 1) : 0.0)
        << "\nslowestFurther=" << slowestFurther << "\n";
    project.close();
    return true;
}

bool memoryHost (const Arguments& arguments, std::ostream& out)
{
    if (arguments.size() != 2)
        return false;

    const auto& savedState = arguments[1];
    HostedProject project;

    const auto beforeModule = residentBytes();
    project.loadModule (arguments[0]);
    const auto baseline = residentBytes();
    project.addInstance (savedState);
    const auto afterOne = residentBytes();
    const auto anonymousAfterOne = anonymousResidentBytes();

    for (int i = 1; i < 8; ++i)
        project.addInstance (savedState);

    const auto afterEight = residentBytes();
    const auto anonymousAfterEight = anonymousResidentBytes();

    out << "module=" << baseline - beforeModule << "\none=" << afterOne - baseline
        << "\neight=" << afterEight - baseline << "\nprocessOne=" << afterOne << "\nprocessEight=" << afterEight
        << "\nanonymousFurther=" << (anonymousAfterEight - anonymousAfterOne) / 7 << "\n";
    project.close();
    return true;
}
// What the C heap holds for the process's allocations, and what it keeps free for reuse, in bytes.
void printHeap (std::ostream& out, const std::string& prefix)
{
    const auto heap = mallinfo2();
    out << prefix << "HeapInUse=" << heap.uordblks + heap.hblkhd << "\n"
        << prefix << "HeapMapped=" << heap.hblkhd << "\n"
        << prefix << "HeapFree=" << heap.fordblks << "\n";
}

// A host that keeps the module loaded while instances come and go: the process's resident memory with the
// module alone, with a first instance, once it has closed, with a new first instance, and over rounds of
// several instances created and closed together. Nothing trims the heap in between: a host does not.
bool memoryLifecycle (const Arguments& arguments, std::ostream& out)
{
    if (arguments.size() != 3)
        return false;

    const auto rounds = std::stoi (arguments[1]);
    const auto perRound = std::stoi (arguments[2]);
    HostedProject project;
    project.loadModule (arguments[0]);
    out << "module=" << residentBytes() << "\n";

    for (const auto* name : { "first", "again" })
    {
        const auto start = wallSeconds();
        project.addInstance ({});
        out << name << "Wall=" << wallSeconds() - start << "\n" << name << "=" << residentBytes() << "\n";
        project.closeInstances();
        out << name << "Closed=" << residentBytes() << "\n";
        printHeap (out, std::string (name) + "Closed");
    }

    for (int round = 0; round < rounds; ++round)
    {
        for (int i = 0; i < perRound; ++i)
            project.addInstance ({});

        out << "round" << round << "=" << residentBytes() << "\n";
        project.closeInstances();
        out << "round" << round << "Closed=" << residentBytes() << "\n";
    }

    printHeap (out, "rounds");
    project.close();
    return true;
}
} // namespace

bool runChildTask (const std::string& task, const Arguments& arguments, std::ostream& out)
{
    static const std::map<std::string, std::function<bool (const Arguments&, std::ostream&)>> tasks {
        { "load-processor", loadProcessor },     { "load-decode", loadDecode },
        { "memory-processor", memoryProcessor }, { "open", openProject },
        { "memory-host", memoryHost },           { "memory-lifecycle", memoryLifecycle },
    };

    const auto found = tasks.find (task);

    if (found == tasks.end())
        return runStreamingTask (task, arguments, out);

    return found->second (arguments, out);
}
