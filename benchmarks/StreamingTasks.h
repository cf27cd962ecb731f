#pragma once

#include <ostream>
#include <string>
#include <vector>

/** The streaming measurements made inside a fresh process (see ChildTasks.h), each on the streaming bank
    (argument "library" for the piano library, "generated" for the generated one), printing key=value lines:

      stream-load <bank>                 creating the first processor: cpu (all threads), wall (seconds)
      stream-decode <bank>               decoding every sample whole, one after the other on one thread:
                                         cpu, wall
      stream-memory <bank>               resident bytes added by one processor and by eight: one, eight
      stream-play <bank> <s> <how>       the engine playing the dense piece for s seconds, <how> being
                                         "streamed" or "whole" (everything decoded first), at
                                         real-time pace: cpu (the rendering thread, rendering only),
                                         streamer (the streamer's thread), voiceSeconds (voices sounding
                                         times seconds), starvations, peak (the process's peak resident
                                         bytes), mostVoices
*/
bool runStreamingTask (const std::string& task, const std::vector<std::string>& arguments, std::ostream& out);
