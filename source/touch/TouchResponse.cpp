#include "touch/TouchResponse.h"

float TouchResponse::play (int velocity) noexcept
{
    if (velocity < touch::lowestVelocity || velocity > touch::highestVelocity)
        return tables.read (velocity);

    fifo.write (1).forEach ([this, velocity] (int index) { received[(size_t) index] = velocity; });

    if (calibrating.load())
    {
        if (const auto run = calibrationRun.load(); run != runSeen)
        {
            calibration = {};
            runSeen = run;
        }

        calibration.receive (velocity);

        // The curve as it forms: straight, so it is computed here rather than waiting for a table.
        if (calibration.hasRange())
        {
            calibratedRange.store (packRange (calibration.getSoftest(), calibration.getHardest()));
            return (float) touch::playedVelocity (calibration.settingsOr ({}), (double) velocity);
        }
    }

    return tables.read (velocity);
}

touch::TouchSettings TouchResponse::getSettings() const
{
    if (calibrating.load())
        if (const auto range = calibratedRange.load(); range != 0)
            return unpackRange (range);

    const std::scoped_lock sl (settingsLock);
    return settings;
}

void TouchResponse::setSettings (const touch::TouchSettings& newSettings)
{
    const std::scoped_lock sl (settingsLock);
    settings = newSettings;
    tables.publish (touch::makeVelocityTable (newSettings));
}

void TouchResponse::startCalibrating()
{
    if (calibrating.load())
        return;

    calibratedRange.store (0);
    calibrationRun.fetch_add (1);
    calibrating.store (true);
}

void TouchResponse::stopCalibrating()
{
    if (! calibrating.exchange (false))
        return;

    if (const auto range = calibratedRange.load(); range != 0)
        setSettings (unpackRange (range));
}

int TouchResponse::readReceived (int* destination, int capacity) noexcept
{
    int count = 0;
    fifo.read (juce::jmin (capacity, fifo.getNumReady()))
        .forEach ([&] (int index) { destination[count++] = received[(size_t) index]; });
    return count;
}
