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
      memory-lifecycle <bundle> <r> <n> a host keeping the module loaded while instances come and go,
                                        nothing trimming the heap: the process's resident bytes with the
                                        module alone (module), with a first instance and once it has closed
                                        (first, firstClosed), the same again (again, againClosed), and
                                        after creating and after closing n instances in each of r rounds
                                        (roundK, roundKClosed); seconds to create each first instance
                                        (firstWall, againWall); what the C heap holds in use, as mapped
                                        blocks and as free space after each closing (...HeapInUse,
                                        ...HeapMapped, ...HeapFree)

    <state> is a .vstpreset of the instrument (see getProjectStateFile). Returns false for an unknown task.
*/
bool runChildTask (const std::string& task, const std::vector<std::string>& arguments, std::ostream& out);
