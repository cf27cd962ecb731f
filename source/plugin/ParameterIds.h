#pragma once

#include <juce_core/juce_core.h>

// Identifiers that hosts store in projects and presets: changing any of them breaks saved sessions.
namespace ParameterIds
{
inline constexpr const char* volumeDb = "volumeDb";
inline constexpr const char* reverbMix = "reverbMix";

// The parameter tree's type, also the root tag of the saved state.
inline constexpr const char* treeType = "PARAMETERS";

inline constexpr int versionHint = 1;
} // namespace ParameterIds
