/*
 * Fills the frequency window and the averaging from user settings, presets or an instrument's
 * range, and converts between the bounds and the centre with its relative half width. The setters
 * do not update the other pair, so a method that changes one pair must then call the matching
 * compute method. In an object that may save, setting the centre or the relative range also
 * reaches the user settings, even during a load or a copy.
 */
#include "gui/model/Parameters/RangeParameters.h"

#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Preferences/SystemPreferences.h"
#include "gui/model/Preferences/UserPreferences.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRangeParameters, "ZNRGUI.Model.Parameters.CRangeParameters")

CRangeParameters::CRangeParameters(eInstrumentType instrumentType, bool allowSaveParmToUserPref, QObject* pParent)
    : CParameters(pParent), m_AllowSaveParmToUserPref(allowSaveParmToUserPref), m_instrumentType(instrumentType)
{
}

void CRangeParameters::setFmin(double value)
{
    m_Fmin = value;
    qCDebug(lcRangeParameters) << "Fmin : " << value;
    emit FminChanged(value);
}

void CRangeParameters::setFmax(double value)
{
    m_Fmax = value;
    qCDebug(lcRangeParameters) << "Fmax : " << value;
    emit FmaxChanged(value);
}

void CRangeParameters::setFcentral(double value)
{
    m_Fcentral = value;
    qCDebug(lcRangeParameters) << "Fcentral : " << value;
    // Stored before the signal goes out, so a directly connected slot that reads the user settings
    // finds the new value.
    if (m_AllowSaveParmToUserPref && !m_clearing)
        userPreferences().setFcentral(value);
    emit FcentralChanged(value);
}

void CRangeParameters::setRelativeRange(double value)
{
    m_RelativeRange = value;
    qCDebug(lcRangeParameters) << "Relative range measurement ppm: +/- " << value;
    if (m_AllowSaveParmToUserPref && !m_clearing)
        userPreferences().setRelativeRange(value);
    emit RelativeRangeChanged(value);
}

void CRangeParameters::setFrequencyLimits(CInstrument* pInstrument)
{
    if (!pInstrument)
        return;
    m_FminLimit = pInstrument->getInstrumentProperties()->getFreqMin();
    m_FmaxLimit = pInstrument->getInstrumentProperties()->getFreqMax();
}

// The limits, the averaging bounds and the instrument type stay those of this object.
void CRangeParameters::copyFrom(const CRangeParameters& rOther)
{
    setAveraging(rOther.m_Averaging);
    setFmin(rOther.m_Fmin);
    setFmax(rOther.m_Fmax);
    setFcentral(rOther.m_Fcentral);
    setRelativeRange(rOther.m_RelativeRange);
}

void CRangeParameters::clear()
{
    // Must be set before the first setter and stay set through the last, or the NaN centre and
    // range would overwrite the user's stored window.
    m_clearing = true;
    setAveraging(5);
    setFmin(qQNaN());
    setFmax(qQNaN());
    setFcentral(qQNaN());
    setRelativeRange(qQNaN());
    m_clearing = false;
}

void CRangeParameters::computeFcentralRelativeRange()
{
    // A window with a missing bound has no centre: the last one stays, so
    // that it is not written as NaN over the user's stored window.
    if (!qIsFinite(m_Fmin) || !qIsFinite(m_Fmax))
        return;
    // The centre must be set first because the next line reads it. Bounds of 399 and 401 MHz give
    // 400 MHz and 1 * 1e6 / 400 = 2500 ppm.
    setFcentral((m_Fmin + m_Fmax) * 0.5);
    setRelativeRange((m_Fcentral - m_Fmin) * 1e6 / m_Fcentral);
}

void CRangeParameters::computeFminFmax()
{
    if (qIsNaN(m_RelativeRange) || qIsNaN(m_Fcentral))
    {
        setFmin(qQNaN());
        setFmax(qQNaN());
        return;
    }
    // 2500 ppm of 400 MHz is 1 MHz, so the bounds are 399 and 401 MHz before limiting. The limits
    // are NaN until a range has been stored, so setFrequencyLimits belongs before this call.
    const double halfWidth = m_RelativeRange / 1e6 * m_Fcentral;
    const int decimals = CUtils::decimalPlacesForUnit(CUnit::MHZ) - 1;
    setFmin(CUtils::limitIntoRangeWithinDecimals(m_Fcentral - halfWidth, m_FminLimit, m_FmaxLimit, decimals));
    setFmax(CUtils::limitIntoRangeWithinDecimals(m_Fcentral + halfWidth, m_FminLimit, m_FmaxLimit, decimals));
}

void CRangeParameters::loadAveraging(eInstrumentType instrumentType, eAveragingSource source)
{
    // The bounds are set before the value, so whoever reacts to a new averaging already sees the
    // range that belongs to it.
    setMaxInstrAveraging(1500);
    setMinInstrAveraging(instrumentType == eInstrumentType::kZNR5170 ? 2 : 1);
    const bool fromUser = source == eAveragingSource::UserSettings;
    switch (instrumentType)
    {
    case eInstrumentType::kZNR5170:
        setAveraging(fromUser ? userPreferences().getAveragingZNR5170()
                              : systemPreferences().getDefaultAveragingZNR5170());
        break;
    case eInstrumentType::kRQ6713:
        setAveraging(fromUser ? userPreferences().getAveragingRQ6713()
                              : systemPreferences().getDefaultAveragingRQ6713());
        break;
    default:
        // Other instrument types get 5 from either source; saveParameters stores no averaging for
        // them.
        setAveraging(5);
        break;
    }
}

void CRangeParameters::loadParameters()
{
    const CUserPreferences& rPreferences = userPreferences();
    // A setting without a value leaves the current one in place; the bounds are then computed from
    // whatever the two hold.
    if (!qIsNaN(rPreferences.getFcentral()))
        setFcentral(rPreferences.getFcentral());
    if (!qIsNaN(rPreferences.getRelativeRange()))
        setRelativeRange(rPreferences.getRelativeRange());
    loadAveraging(m_instrumentType, eAveragingSource::UserSettings);
    computeFminFmax();
}

void CRangeParameters::saveParameters()
{
    CUserPreferences& rPreferences = userPreferences();
    rPreferences.setFcentral(m_Fcentral);
    rPreferences.setRelativeRange(m_RelativeRange);
    if (m_instrumentType == eInstrumentType::kZNR5170)
        rPreferences.setAveragingZNR5170(m_Averaging);
    else if (m_instrumentType == eInstrumentType::kRQ6713)
        rPreferences.setAveragingRQ6713(m_Averaging);
}

void CRangeParameters::loadFromProbeArray(CInstrument* pInstrument)
{
    if (!pInstrument)
        return;
    const CInstrumentProperties* pProperties = pInstrument->getInstrumentProperties();
    loadFromPAFreqManual(pInstrument, pProperties->getFreqMin(), pProperties->getFreqMax());
}

void CRangeParameters::loadFromPAFreqManual(CInstrument* pInstrument, double l_Fmin, double l_Fmax)
{
    if (!pInstrument)
        return;
    setFmin(l_Fmin);
    setFmax(l_Fmax);
    // The instrument's own type decides here, not the type stored in this object. The bounds are
    // already set, as the centre is computed from them next.
    loadAveraging(pInstrument->getInstrumentProperties()->getInstrumentType(), eAveragingSource::SystemDefaults);
    computeFcentralRelativeRange();
}

bool CRangeParameters::loadFromPreset()
{
    // The averaging is loaded even when the presets are missing and the result is false.
    loadAveraging(m_instrumentType, eAveragingSource::UserSettings);
    const CUserPreferences& rPreferences = userPreferences();
    const double presetFcentral = rPreferences.getPresetFcentral();
    const double presetRelativeRange = rPreferences.getPresetRelativeRange();
    // Both presets are checked before either is set, so that a half-filled pair cannot change the
    // window.
    if (qIsNaN(presetFcentral) || qIsNaN(presetRelativeRange))
        return false;
    setFcentral(presetFcentral);
    setRelativeRange(presetRelativeRange);
    computeFminFmax();
    return true;
}

bool CRangeParameters::loadFromProbeArrayMinRelativeRange(CInstrument* pInstrument)
{
    if (!pInstrument)
        return false;
    const CInstrumentProperties* pProperties = pInstrument->getInstrumentProperties();
    const double low = pProperties->getFreqMin();
    const double high = pProperties->getFreqMax();
    if (qIsNaN(low) || qIsNaN(high) || !(low < high) || !(low > 0.0) || !(high > 0.0))
        return false;
    // A range of 398 to 402 MHz gives a centre of 400 MHz; at 1000 ppm the half width is 0.4 MHz
    // and the window 399.6 to 400.4 MHz.
    setFcentral((low + high) * 0.5);
    switch (pProperties->getInstrumentType())
    {
    case eInstrumentType::kZNR5170:
        setRelativeRange(userPreferences().getMinPresetRRangeZNR5170Ppm());
        break;
    case eInstrumentType::kRQ6713:
        setRelativeRange(userPreferences().getMinPresetRRangeRQ6713Ppm());
        break;
    default:
        setRelativeRange(1000.0);
        break;
    }
    computeFminFmax();
    return true;
}

void CRangeParameters::loadRelativeRangeNormalization()
{
    if (m_instrumentType == eInstrumentType::kZNR5170 || m_instrumentType == eInstrumentType::kRQ6713)
    {
        const double minimum = systemPreferences().getMinNormPresetRRangePpm();
        // A NaN range is left alone, and a NaN minimum raises nothing because the comparison
        // fails. With a minimum of 200 ppm, 50 becomes 200 and 300 stays.
        if (!qIsNaN(m_RelativeRange) && m_RelativeRange < minimum)
            setRelativeRange(minimum);
    }
    computeFminFmax();
}
