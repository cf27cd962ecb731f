/*
 * Runs instruments through the hosting layer and checks silence without events, the accepted
 * output arrangements, and a state carried from one instrument to another. Each test creates its
 * own instrument from the suite's shared module, since it changes setup or parameters. Processing
 * is set up before the first block, while the reopened instrument only takes a state and is never
 * processed.
 */
#include "ExpectedIds.h"
#include "ModuleUnderTest.h"

#include <algorithm>
#include <vector>

namespace kaldro5::moduletests
{

using namespace Steinberg;

namespace
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

struct Buffers
{
    // The pointers address the storage of the channel vectors, so they hold only as long as those
    // vectors are not resized.
    explicit Buffers (int numChannels) : channels (size_t (numChannels), std::vector<float> (blockSize, 1.0f))
    {
        for (auto& c : channels)
            pointers.push_back (c.data());
    }

    bool allZero() const
    {
        // The comparison is exact: the faintest residue or a NaN counts as sound, while negative
        // zero still counts as silence.
        return std::all_of (channels.begin(), channels.end(),
                            [] (const auto& c)
                            { return std::all_of (c.begin(), c.end(), [] (float s) { return s == 0.0f; }); });
    }

    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
};

} // namespace

TEST_F (ModuleTest, ProcessingWithoutEventsIsSilent)
{
    std::string error;
    auto fresh = hosting::HostedInstrument::create (module, error);
    ASSERT_NE (fresh, nullptr) << error;
    ASSERT_TRUE (fresh->setupProcessing (sampleRate, blockSize, 2)) << fresh->getLastError();

    // The buffers start non-zero so that a block the plug-in leaves unwritten cannot pass as silence.
    for (int block = 0; block < 4; ++block)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        // A new buffer for each block puts the samples back to 1.0, so silence written by an
        // earlier block cannot count for this one.
        Buffers output (2);
        ASSERT_TRUE (fresh->process (output.pointers.data(), 2, blockSize)) << fresh->getLastError();
        EXPECT_TRUE (output.allZero());
    }
}

TEST_F (ModuleTest, ProcessingAcceptsMonoAndStereoButNotSurround)
{
    struct Case
    {
        const char* name;
        Vst::SpeakerArrangement arrangement;
        bool accepted;
    };

    const Case cases[] = { { "mono", Vst::SpeakerArr::kMono, true },
                           { "stereo", Vst::SpeakerArr::kStereo, true },
                           { "5.1", Vst::SpeakerArr::k51, false } };

    std::string error;
    auto fresh = hosting::HostedInstrument::create (module, error);
    ASSERT_NE (fresh, nullptr) << error;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (fresh->setOutputArrangement (c.arrangement), c.accepted);

        if (c.accepted)
        {
            EXPECT_EQ (fresh->getOutputArrangement(), std::optional<Vst::SpeakerArrangement> (c.arrangement));
        }
    }

    // Stereo was the last arrangement accepted above, so this also covers going back to one
    // channel on the same instrument.
    ASSERT_TRUE (fresh->setupProcessing (sampleRate, blockSize, 1)) << fresh->getLastError();
    Buffers mono (1);
    ASSERT_TRUE (fresh->process (mono.pointers.data(), 1, blockSize)) << fresh->getLastError();
    EXPECT_TRUE (mono.allZero());
}

TEST_F (ModuleTest, ProcessorAndControllerStayInStepThroughAProjectReload)
{
    const auto volume = parameterIdFor ("volumeDb");
    const auto reverb = parameterIdFor ("reverbMix");

    std::string error;
    auto playing = hosting::HostedInstrument::create (module, error);
    ASSERT_NE (playing, nullptr) << error;
    ASSERT_TRUE (playing->setupProcessing (sampleRate, blockSize, 2)) << playing->getLastError();

    Buffers output (2);
    // The two values take different routes: the reverb goes through the setter before a block is
    // processed, the volume travels with the process call itself.
    ASSERT_TRUE (playing->setParameterNormalized (reverb, 0.3));
    ASSERT_TRUE (playing->process (output.pointers.data(), 2, blockSize)) << playing->getLastError();
    ASSERT_TRUE (playing->process (output.pointers.data(), 2, blockSize, {}, { { volume, 0.25, 100 } }))
        << playing->getLastError();
    // The volume was handed only to process, so reading it back here shows that the controller
    // learned of it as well.
    EXPECT_NEAR (playing->getParameterNormalized (volume), 0.25, 1.0e-6);

    // A controller's value only lands in the component's state if the processor received it too.
    const auto saved = playing->getState();
    ASSERT_TRUE (saved.has_value()) << playing->getLastError();

    auto reopened = hosting::HostedInstrument::create (module, error);
    ASSERT_NE (reopened, nullptr) << error;
    ASSERT_TRUE (reopened->setState (*saved)) << reopened->getLastError();
    // On the -60 to 12 dB range 0.25 is -42 dB, and 0.3 of 0 to 100 % is 30 %. Both lie on the
    // parameters' steps, so snapping does not move them.
    EXPECT_NEAR (reopened->getParameterNormalized (volume), 0.25, 1.0e-5);
    EXPECT_NEAR (reopened->getParameterNormalized (reverb), 0.3, 1.0e-5);
}

} // namespace kaldro5::moduletests
