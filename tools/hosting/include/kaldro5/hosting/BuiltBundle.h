#pragma once

#include <string>

namespace kaldro5::hosting
{
/** The .vst3 bundle that tests, tools and benchmarks host: the one named by $KALDRO5_VST3 when it is
    set and not empty (an installed copy, or another build), else the one this build made. Empty when
    neither exists in this build's configuration (a build without the plug-in target).
*/
std::string builtBundlePath();
} // namespace kaldro5::hosting
