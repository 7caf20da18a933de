/*
 * Derives the number of rotation positions from the angle between them or the angle from the
 * number, and exchanges the values with the user settings. Neither computation starts the other,
 * so the caller decides which value leads.
 */
#include "gui/model/Parameters/PositionsParameters.h"

#include "gui/model/Preferences/UserPreferences.h"

#include <QtNumeric>

#include <cmath>
#include <limits>

void CPositionsParameters::copyFrom(const CPositionsParameters& rOther)
{
    setPositionsCount(rOther.m_PositionsCount);
    setAngleIncrement(rOther.m_AngleIncrement);
    setRepeatFirstPosition(rOther.m_RepeatFirstPosition);
    setKeepPosition(rOther.m_KeepPosition);
}

void CPositionsParameters::computeAngleIncrement()
{
    setAngleIncrement(m_PositionsCount > 0 ? 360.0 / m_PositionsCount : qQNaN());
}

void CPositionsParameters::computePositionsCount()
{
    int count = 0;
    if (m_AngleIncrement > 0.0)
    {
        // An increment of 50 degrees gives 7.2 and so 7 positions, while the increment itself
        // stays 50. One of 1e-8 gives 3.6e10, more than an int holds, and the count stays 0.
        const double positions = std::trunc(360.0 / m_AngleIncrement);
        if (positions <= std::numeric_limits<int>::max())
            count = static_cast<int>(positions);
    }
    setPositionsCount(count);
}

void CPositionsParameters::saveKeepPosition()
{
    userPreferences().setKeepPosition(m_KeepPosition);
}

void CPositionsParameters::loadParameters()
{
    const CUserPreferences& rPreferences = userPreferences();
    setPositionsCount(rPreferences.getPositionsCount());
    setAngleIncrement(rPreferences.getAngleIncrement());
    setRepeatFirstPosition(rPreferences.getRepeatFirstPosition());
    setKeepPosition(rPreferences.getKeepPosition());
    // Sent once all four values are in place, even when none of them changed.
    emit userParametersLoaded();
}

void CPositionsParameters::saveParameters()
{
    CUserPreferences& rPreferences = userPreferences();
    rPreferences.setPositionsCount(m_PositionsCount);
    rPreferences.setAngleIncrement(m_AngleIncrement);
    rPreferences.setRepeatFirstPosition(m_RepeatFirstPosition);
    rPreferences.setKeepPosition(m_KeepPosition);
}
