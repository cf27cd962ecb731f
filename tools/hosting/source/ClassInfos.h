#pragma once

#include "kaldro5/hosting/ModuleDescriptions.h"

#include "public.sdk/source/vst/hosting/module.h"

namespace kaldro5::hosting
{
/** A class as the SDK's PluginFactory lists it, in the form this library hands out. */
ClassDescription describeClass (const VST3::Hosting::ClassInfo&);
} // namespace kaldro5::hosting
