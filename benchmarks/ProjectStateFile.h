#pragma once

#include <string>

/** A VST3 preset (.vstpreset) holding the state a project saves for a fresh instance of the built module,
    made once per run after checking that the module plays the bank, and removed when the run ends.
*/
const std::string& getProjectStateFile();
