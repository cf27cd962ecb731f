#pragma once

#include "tuning/TuningSettings.h"

#include <juce_core/juce_core.h>

/** The tuning in the saved state: a child of the parameter tree,
    <TUNING a4="440.0" temperament="equal" key="0"/>, which for a Scala tuning holds <SCL> and, when
    given, <KBM> children whose text is the files' text, each with the name of its file in "file".
*/
namespace tuningstate
{
inline constexpr const char* elementName = "TUNING";

/** The element that saves the settings. */
std::unique_ptr<juce::XmlElement> createElement (const tuning::TuningSettings&);

/** The settings a saved tree holds (its first TUNING child; none: the defaults). A value that is no number
    or out of range takes the nearest valid value or the default; an unknown temperament, or a Scala one
    without its scale, is equal temperament. Whether the library accepts the Scala text is not checked here.
*/
tuning::TuningSettings read (const juce::XmlElement& tree);
} // namespace tuningstate
