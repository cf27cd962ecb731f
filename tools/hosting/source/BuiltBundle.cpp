/*
 * Picks the bundle to host, letting a non-empty environment variable override the compiled-in
 * path.
 */
#include "kaldro5/hosting/BuiltBundle.h"

#include <cstdlib>

namespace kaldro5::hosting
{
std::string builtBundlePath()
{
    if (const auto* chosen = std::getenv ("KALDRO5_VST3"); chosen != nullptr && *chosen != 0)
        return chosen;

    return KALDRO5_VST3_BUNDLE;
}
} // namespace kaldro5::hosting
