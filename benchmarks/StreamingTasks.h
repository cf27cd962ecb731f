#pragma once

#include <ostream>
#include <string>
#include <vector>

/** The streaming and polyphony measurements made inside a fresh process (see ChildTasks.h), printing
    key=value lines. <bank> is "shipped" or "generated" (see StreamingBank).

      stream-play <bank> <s> <how> <voices>
                      an engine of that many voices playing the dense piece for s seconds at real-time
                      pace, <how> being "streamed" or "whole" (everything decoded first): cpu (the
                      rendering thread, rendering only), streamer (the streamer's thread), voiceSeconds
                      (voices sounding times seconds), starvations, mostVoices, peak (the process's peak
                      resident bytes), loaded and played (resident bytes the engine added once it had
                      loaded the bank, and once it had played the piece), worstBlock and p99Block (the
                      rendering thread's CPU seconds for the costliest block, and the block that 99 % of
                      the blocks do not exceed), blockSeconds (a block's length)
      stream-burst <bank> <n> <how>
                      n note-ons at one sample, then two seconds of playing at real-time pace (<how>
                      "live") or offline ("offline"): starvations
      stream-instances <bank> <s> <n>
                      n engines sharing the streamer, every voice of each streaming, rendered one after
                      another at real-time pace for s seconds, while another thread adds and removes a
                      further engine's streams every 100 ms: cpu (the rendering thread), streamer,
                      seconds, voiceSeconds, starvations (all engines), mostVoices (all engines),
                      addWaitMedian, addWaitLongest, removeWaitMedian, removeWaitLongest (seconds)
      poly-count <s>  engines of 24, 64 and far more voices playing the dense piece for s seconds from the
                      shipped bank, offline, side by side, event by event: how many voices each sounds
                      and how many notes and release sounds took over a sounding voice (see
                      PolyphonyCount.h)
*/
bool runStreamingTask (const std::string& task, const std::vector<std::string>& arguments, std::ostream& out);
