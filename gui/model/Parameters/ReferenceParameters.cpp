/*
 * Turns a reference frequency and a ppm tolerance into absolute limits, and exchanges the inputs
 * with the user settings. The limits are not stored, so loading computes them again as its last
 * step.
 */
#include "gui/model/Parameters/ReferenceParameters.h"

#include "gui/model/Preferences/UserPreferences.h"

#include <algorithm>

void CReferenceParameters::computeLimitFminFmax()
{
    if (qIsNaN(m_ReferenceFreq) || qIsNaN(m_RelativeRefFreqLimit) || !(m_ReferenceFreq > 0.0))
    {
        setLimitFmin(qQNaN());
        setLimitFmax(qQNaN());
    }
    else
    {
        // 0.1 ppm of 400 MHz is 0.00004 MHz, giving 399.99996 to 400.00004 MHz. With zero
        // tolerance the half width is 4e-7 MHz; the floor of 1e-8 takes over below 10 MHz.
        double halfWidth = m_RelativeRefFreqLimit / 1e6 * m_ReferenceFreq;
        // A zero tolerance still leaves a window of the resolution of the value.
        if (!(halfWidth > 0.0))
            halfWidth = std::max(1e-8, m_ReferenceFreq * 1e-9);
        setLimitFmin(m_ReferenceFreq - halfWidth);
        setLimitFmax(m_ReferenceFreq + halfWidth);
    }
    emit referenceParmsChanged();
}

void CReferenceParameters::loadParameters()
{
    const CUserPreferences& rPreferences = userPreferences();
    setRelativeStdDevLimit(rPreferences.getRelativeStdDevLimit());
    if (m_ForNormalization)
    {
        // The reference frequency is not loaded in this case: it keeps its value, and the limits
        // are NaN as long as it is NaN.
        setRelativeRefFreqLimit(0.1);
        setEnableLimits(true);
        setUseDefaultRelativeRefFreq(true);
    }
    else
    {
        setReferenceFreq(rPreferences.getReferenceFreq());
        setRelativeRefFreqLimit(rPreferences.getRelativeRefFreqLimit());
        setEnableLimits(rPreferences.getEnableLimits());
    }
    computeLimitFminFmax();
}

void CReferenceParameters::saveParameters()
{
    CUserPreferences& rPreferences = userPreferences();
    rPreferences.setReferenceFreq(m_ReferenceFreq);
    rPreferences.setRelativeRefFreqLimit(m_RelativeRefFreqLimit);
    rPreferences.setRelativeStdDevLimit(m_RelativeStdDevLimit);
    rPreferences.setEnableLimits(m_EnableLimits);
}
