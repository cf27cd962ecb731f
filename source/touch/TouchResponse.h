#pragma once

#include "touch/TouchCalibration.h"
#include "touch/TouchCurve.h"
#include "touch/VelocityTableExchange.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <mutex>

/** The touch as the instrument uses it: the synthesiser asks it, at each note-on, what velocity the
    received one plays at; the state and the window set and read its settings and run its calibration;
    the window reads the velocities received.

    Threads: play() is the audio thread's, and neither waits nor allocates; readReceived() belongs to
    one reader (the window's timer); everything else may be called from any thread but the audio thread.
*/
class TouchResponse final
{
public:
    TouchResponse() = default;

    //==============================================================================
    /** The audio thread, at a note-on received at `velocity` (1..127): the velocity it plays at. */
    float play (int velocity) noexcept;

    //==============================================================================
    /** The settings in force: while calibrating with a range, the calibration's. */
    touch::TouchSettings getSettings() const;

    /** New settings: their table reaches the next note-on. */
    void setSettings (const touch::TouchSettings&);

    /** Starts a calibration afresh (no range yet: notes play through the settings as they are). */
    void startCalibrating();

    /** Ends it, keeping what it found as the settings; without a range the settings stay as they were. */
    void stopCalibrating();

    bool isCalibrating() const noexcept { return calibrating.load(); }

    //==============================================================================
    /** The velocities received since the last call, oldest first, up to `capacity` of them (later ones
        wait for the next call). Whatever arrives while nobody reads is dropped once the ring is full.
    */
    int readReceived (int* destination, int capacity) noexcept;

    static constexpr int ringSize = 64;

private:
    touch::VelocityTableExchange tables;

    mutable std::mutex settingsLock;
    touch::TouchSettings settings;

    // The calibration itself belongs to the audio thread; it tells the other threads its range through
    // `calibratedRange` (softest and hardest packed, 0 while there is none). A new run number starts it afresh.
    std::atomic<bool> calibrating { false };
    std::atomic<unsigned int> calibrationRun { 0 };
    std::atomic<int> calibratedRange { 0 };
    unsigned int runSeen = 0;
    touch::TouchCalibration calibration;

    juce::AbstractFifo fifo { ringSize };
    std::array<int, (size_t) ringSize> received {};

    static int packRange (int softest, int hardest) noexcept { return softest | (hardest << 8); }
    static touch::TouchSettings unpackRange (int range) noexcept { return { range & 0xff, range >> 8, 0.0 }; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TouchResponse)
};
