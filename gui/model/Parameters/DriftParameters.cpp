/*
 * Copies the slope sample count between this object, another of its kind and the user preferences;
 * saving here sets the preference without calling save().
 */
#include "gui/model/Parameters/DriftParameters.h"

#include "gui/model/Preferences/UserPreferences.h"

void CDriftParameters::copyFrom(const CDriftParameters& rOther)
{
    setSlopeCalculationSamples(rOther.getSlopeCalculationSamples());
}

void CDriftParameters::loadParameters()
{
    setSlopeCalculationSamples(userPreferences().getSlopeCalculationSamples());
}

void CDriftParameters::saveParameters()
{
    userPreferences().setSlopeCalculationSamples(m_SlopeCalculationSamples);
}
