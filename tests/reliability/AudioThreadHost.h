#pragma once

#include <kaldro5/hosting/HostedInstrument.h>

#include <memory>
#include <vector>

/** The audio thread of a host: blocks go straight to the instrument's IAudioProcessor::process, with
    notes as events and automation as parameter changes, and nothing else is touched. The hosting
    library's own process() also keeps the edit controller in step from the calling thread, which a host
    does on its UI thread; tests that process on one thread while another saves and restores the state
    need the two halves apart, as a host keeps them. It also sends what the hosting library refuses:
    blocks of zero samples, which hosts use to deliver parameter changes without audio.

    The instrument must be set up for processing first (HostedInstrument::setupProcessing).
*/
class AudioThreadHost
{
public:
    struct Note
    {
        int sampleOffset = 0;
        int channel = 0;
        int pitch = 60;
        float velocity = 1.0f;   // 0 for a note-off
    };

    AudioThreadHost (kaldro5::hosting::HostedInstrument& instrument, int maxBlockSize);
    ~AudioThreadHost();

    /** One block into outputs (numChannels of at least numSamples each, the instrument's output
        layout). With includeBuses false the block carries no audio buses at all, the form in which
        hosts flush parameter changes.
    */
    bool process (float* const* outputs, int numChannels, int numSamples,
                  const std::vector<Note>& notes = {},
                  const std::vector<kaldro5::hosting::ParameterValue>& changes = {},
                  bool includeBuses = true);

private:
    struct Buffers;
    kaldro5::hosting::HostedInstrument& instrument;
    std::unique_ptr<Buffers> buffers;
};
