#pragma once

#include "InstrumentTypes.h"

#include <optional>
#include <string>

namespace kaldro5::hosting
{
/** The instrument's state with one more child element (XML text, e.g. <WINDOW scale="1.5"/>) in its
    chunk's root, as a project saved by a later version would hold it: the component state is the
    framework's 8-byte header, the XML text and its zero byte, then the wrapper's own data, which is kept.
    None when the state is not of that form.
*/
std::optional<InstrumentState> withChunkChild (const InstrumentState& state, const std::string& childXml);
} // namespace kaldro5::hosting
