/*
 * Moves the probe choice between this object and the user settings, and can fit a loaded probe
 * number to the instrument at hand.
 */
#include "gui/model/Parameters/ProbeParameters.h"

#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Preferences/UserPreferences.h"

void CProbeParameters::copyFrom(const CProbeParameters& rOther)
{
    setUseProbeArray(rOther.m_UseProbeArray);
    setSelectedProbeNumber(rOther.m_SelectedProbeNumber);
    setUseCntrWRProbe(rOther.m_UseCntrWRProbe);
}

void CProbeParameters::reset()
{
    // These are also the values a new object starts with; the user settings are not touched.
    setUseProbeArray(true);
    setSelectedProbeNumber(1);
    setUseCntrWRProbe(true);
}

void CProbeParameters::loadParameters()
{
    const CUserPreferences& rPreferences = userPreferences();
    setUseProbeArray(rPreferences.getUseProbeArray());
    setSelectedProbeNumber(rPreferences.getSelectedProbeNumber());
    setUseCntrWRProbe(rPreferences.getUseCntrWRProbe());
}

void CProbeParameters::saveParameters()
{
    CUserPreferences& rPreferences = userPreferences();
    rPreferences.setUseProbeArray(m_UseProbeArray);
    rPreferences.setSelectedProbeNumber(m_SelectedProbeNumber);
    rPreferences.setUseCntrWRProbe(m_UseCntrWRProbe);
}

void CProbeParameters::loadParmsFromProbeArray(CInstrument* pInstrument)
{
    loadParameters();
    // With 16 probes and a stored number of 24, the selection becomes 1, while the stored setting
    // keeps 24 until saveParameters runs. Without an instrument the loaded number stays unchecked.
    if (pInstrument && pInstrument->getInstrumentProperties()->getProbesCount() < m_SelectedProbeNumber &&
        m_SelectedProbeNumber != 1)
        setSelectedProbeNumber(1);
}
