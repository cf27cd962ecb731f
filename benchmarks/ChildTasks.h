#pragma once

#include <ostream>
#include <string>
#include <vector>

/** The measurements made inside a fresh process, each printing key=value lines:

      load-processor                    constructing one processor: cpu (all threads), wall (seconds); then
                                        the mean wall time of each of seven further ones: further
      load-decode [quick]               decoding the bank alone once (quick: a sixteenth of its files):
                                        cpu, wall
      memory-processor                  resident bytes added by a first and a second processor: first,
                                        second; by eight: eight; and the decoded bytes the first holds:
                                        decoded
      open <bundle> <state> <n>         a project of n instances of the module: module, wall (seconds)
      memory-host <bundle> <state>      resident bytes added by the module, then one and eight instances:
                                        module, one, eight; the whole process's with one and with eight:
                                        processOne, processEight

    <state> is a .vstpreset of the instrument (see getProjectStateFile). Returns false for an unknown task.
*/
bool runChildTask (const std::string& task, const std::vector<std::string>& arguments, std::ostream& out);
