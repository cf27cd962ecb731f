/*
 * Maps received velocities to played ones, and lets a calibration run on the audio thread while
 * other threads start, watch and end it. play() feeds the ring and the calibration, then answers
 * from the forming curve or the published table without taking the settings lock. What the
 * calibration heard crosses threads as one atomic word, so its run number, count and range always
 * belong together.
 */
#include "touch/TouchResponse.h"

float TouchResponse::play (int velocity) noexcept
{
    // Skips the ring and the calibration; read() clamps, so 0 gives entry 0 and 200 gives entry
    // 127.
    if (velocity < touch::lowestVelocity || velocity > touch::highestVelocity)
        return tables.read (velocity);

    fifo.write (1).forEach ([this, velocity] (int index) { received[(size_t) index] = velocity; });

    if (calibrating.load())
    {
        // Only this thread touches `calibration` and `runSeen`; the others ask for a fresh start
        // by raising the run number.
        if (const auto run = calibrationRun.load(); run != runSeen)
        {
            calibration = {};
            runSeen = run;
        }

        calibration.receive (velocity);
        calibrationHeard.store (pack (runSeen, calibration));

        // The curve as it forms: straight, so it is computed here rather than waiting for a table.
        if (calibration.hasRange())
            return (float) touch::playedVelocity (calibration.settingsOr ({}), (double) velocity);
    }

    return tables.read (velocity);
}

std::uint64_t TouchResponse::pack (std::uint32_t run, const touch::TouchCalibration& heard) noexcept
{
    // Before its first note a calibration holds 128 and 0, which are not velocities, so only the
    // run is packed.
    if (heard.getNotesHeard() == 0)
        return (std::uint64_t) run << 32;

    // Run 1 with 3 notes from 40 to 100 packs to 0x100036428. The ceiling on the count keeps it
    // out of the run's bits.
    return ((std::uint64_t) run << 32) | ((std::uint64_t) heard.getNotesHeard() << 16)
        | ((std::uint64_t) heard.getHardest() << 8) | (std::uint64_t) heard.getSoftest();
}

TouchResponse::CalibrationProgress TouchResponse::unpack (std::uint64_t heard) noexcept
{
    return { (int) ((heard >> 16) & 0xffff), (int) (heard & 0xff), (int) ((heard >> 8) & 0xff) };
}

TouchResponse::CalibrationProgress TouchResponse::getCalibrationProgress() const noexcept
{
    if (! calibrating.load())
        return {};

    // What the audio thread last told, if it belongs to the run in progress.
    const auto run = calibrationRun.load();
    const auto heard = calibrationHeard.load();
    return (std::uint32_t) (heard >> 32) == run ? unpack (heard) : CalibrationProgress {};
}

std::optional<touch::TouchSettings> TouchResponse::calibratedSettings() const noexcept
{
    if (const auto progress = getCalibrationProgress(); progress.hasRange())
        return touch::TouchSettings { progress.softest, progress.hardest, 0.0 };

    return std::nullopt;
}

touch::TouchSettings TouchResponse::getSettings() const
{
    if (const auto calibrated = calibratedSettings())
        return *calibrated;

    const std::scoped_lock sl (settingsLock);
    return settings;
}

void TouchResponse::setSettings (const touch::TouchSettings& newSettings)
{
    // Turned off first, since a calibration with a range would otherwise still answer in place of
    // the new settings.
    calibrating.store (false);
    publish (newSettings);
}

void TouchResponse::publish (const touch::TouchSettings& newSettings)
{
    // Held over both steps, so that two threads publishing at once cannot leave the settings of
    // one with the table of the other.
    const std::scoped_lock sl (settingsLock);
    settings = newSettings;
    tables.publish (touch::makeVelocityTable (newSettings));
}

void TouchResponse::startCalibrating()
{
    if (calibrating.load())
        return;

    // The new run number first: the audio thread takes it as soon as it sees the calibration on.
    calibrationRun.fetch_add (1);
    calibrating.store (true);
}

bool TouchResponse::stopCalibrating()
{
    // Read before the flag is cleared, because progress is reported as empty once no calibration
    // runs.
    const auto found = calibratedSettings();

    // The exchange lets one caller only end the run; if another call ended it meanwhile, nothing
    // is published here.
    if (! calibrating.exchange (false))
        return false;

    if (found.has_value())
        publish (*found);

    return found.has_value();
}

void TouchResponse::cancelCalibrating()
{
    calibrating.store (false);
}

int TouchResponse::readReceived (int* destination, int capacity) noexcept
{
    int count = 0;
    fifo.read (juce::jmin (capacity, fifo.getNumReady()))
        .forEach ([&] (int index) { destination[count++] = received[(size_t) index]; });
    return count;
}
