#pragma once

#include "touch/TouchCalibration.h"
#include "touch/TouchCurve.h"
#include "touch/VelocityTableExchange.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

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

    /** New settings: their table reaches the next note-on. A calibration running ends without keeping
        anything, so that settings restored with a project are what plays, and what stays.
    */
    void setSettings (const touch::TouchSettings&);

    /** Starts a calibration afresh (no range yet: notes play through the settings as they are). */
    void startCalibrating();

    /** Ends it, keeping what it found as the settings; without a range the settings stay as they were.
        True when it kept a range.
    */
    bool stopCalibrating();

    /** Ends it and keeps nothing: the curve in force before it started plays on. */
    void cancelCalibrating();

    bool isCalibrating() const noexcept { return calibrating.load(); }

    /** What the calibration running now has heard: nothing before its first note, or when none runs. */
    struct CalibrationProgress
    {
        int notesHeard = 0;
        int softest = 0, hardest = 0;

        bool hasRange() const noexcept { return notesHeard > 0 && softest < hardest; }
    };
    CalibrationProgress getCalibrationProgress() const noexcept;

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

    // The calibration itself belongs to the audio thread; it tells the other threads what it heard through
    // `calibrationHeard`, tagged with the run it belongs to: a note-on still being played while a run
    // ends and the next starts must not hand the old range to the new run. A new run number starts it afresh.
    std::atomic<bool> calibrating { false };
    std::atomic<std::uint32_t> calibrationRun { 0 };
    std::atomic<std::uint64_t> calibrationHeard { 0 };
    std::uint32_t runSeen = 0;
    touch::TouchCalibration calibration;

    void publish (const touch::TouchSettings&);
    // The range heard by the run in progress, none when it has none (or none runs).
    std::optional<touch::TouchSettings> calibratedSettings() const noexcept;

    juce::AbstractFifo fifo { ringSize };
    std::array<int, (size_t) ringSize> received {};

    static std::uint64_t pack (std::uint32_t run, const touch::TouchCalibration& heard) noexcept;
    static CalibrationProgress unpack (std::uint64_t heard) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TouchResponse)
};
