/*
 * Runs a field search as a sequence of steps driven by instrument signals. start() sends the
 * search, and onNewSearchResult either publishes the figures at once or keeps them and marks a
 * follow-up as pending. onNewInstrumentStatus launches that follow-up when the instrument goes
 * from searching to ready, and onNewSearchFullPAMeasResult receives its measurement. The search's
 * own figures stay in m_lastFrequency and m_lastStdDev as the fallback when the follow-up yields
 * nothing. publish() ends the run with a result, which saveAsPreset can then turn into a window
 * through fitWindow.
 */
#include "gui/model/Operations/FieldSearchOperation.h"

#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Preferences/UserPreferences.h"
#include "gui/model/Results/Measurement.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcFieldSearch, "ZNRGUI.Model.Operations.CFieldSearchOperation")

namespace
{
using eInstrumentType = KSV::CInstrumentCatalog::eInstrumentType;
using eState = KSV::CInstrumentCatalog::eInstrumentState;

// Room kept between a moved window and the instrument's bound, MHz.
constexpr double kBoundMargin = 1e-7;

// Seven standard deviations as a whole number of margins, at least one.
double marginMultiple(double stdDevPpm, double margin)
{
    // A deviation of 3 ppm, for example, asks for 21 ppm before the rounding to margins.
    return CUtils::roundToNearMultipleNum(stdDevPpm * 7.0, margin, true);
}
} // namespace

CFieldSearchOperation::CFieldSearchOperation(CInstrument* pInstrument, QObject* pParent)
    : COperation(pInstrument, pParent),
      m_rangeParameters(pInstrument->getInstrumentProperties()->getInstrumentType(), false)
{
    setName(QStringLiteral("FieldSearch"));
    qCDebug(lcFieldSearch) << "CFieldSearchOperation()";
}

CFieldSearchOperation::~CFieldSearchOperation()
{
    qCDebug(lcFieldSearch) << "~CFieldSearchOperation()";
}

void CFieldSearchOperation::attach()
{
    CInstrument* pInstrument = getInstrument();
    // The shared helper routes newMeasResults to the follow-up slot. The two connections below
    // join the same list, so detach drops them together. Errors and status are not in it: the base
    // constructor connected those for the operation's whole life.
    OperationSupport::attachToInstrument(this, m_connections, &CFieldSearchOperation::onNewSearchFullPAMeasResult);
    m_connections.add(
        connect(pInstrument, &CInstrument::newSearchResult, this, &CFieldSearchOperation::onNewSearchResult));
    m_connections.add(connect(&m_unshimmedMagParameters, &CUnshimmedMagParameters::UnshimmedMagEnabledChanged, this,
                              &CFieldSearchOperation::onUnshimmedMagEnableChanged));
}

void CFieldSearchOperation::detach()
{
    OperationSupport::detachFromInstrument(this, m_connections);
}

void CFieldSearchOperation::clearResults()
{
    setProgressPercent(0);
    // NaN writes always signal, so the page clears its figures.
    m_result.setFrequency(qQNaN());
    m_result.setStdDev(qQNaN());
    m_lastFrequency = qQNaN();
    m_lastStdDev = qQNaN();
    // With both flags down, a status or error that arrives late can neither start a follow-up nor
    // publish the figures just erased.
    m_fullArrayPending = false;
    m_followUpRunning = false;
    m_nanSeen = false;
}

void CFieldSearchOperation::start()
{
    setSessionInProgress(true);
    // Raised before the command goes out, because the result and status slots ignore what arrives
    // while no measurement is in progress.
    setMeasurementInProgress(true);
    setOperationGyroRatio(getInstrument()->getInstrumentProperties()->getGyroRatio());
    clearResults();
    getInstrument()->search(m_rangeParameters.getFmin(), m_rangeParameters.getFmax());
    qCInfo(lcFieldSearch) << "Start field strength search.";
}

void CFieldSearchOperation::onNewSearchResult(KSV::CInstrumentCatalog::sSearchResult result)
{
    // A result that arrives after a stop is dropped.
    if (!getMeasurementInProgress())
        return;
    m_lastFrequency = result.frequency;
    m_lastStdDev = result.stdDev;
    const bool numbers = !std::isnan(result.frequency) && !std::isnan(result.stdDev);
    // NaN figures give no window to measure in, so they are published as they are, and so is a
    // result on a kZNR5170 or with the unshimmed switch off.
    if (numbers && m_unshimmedMagParameters.getUnshimmedMagEnabled() &&
        getInstrument()->getInstrumentProperties()->getInstrumentType() != eInstrumentType::kZNR5170)
    {
        // The follow-up measurement starts once the search has ended.
        m_fullArrayPending = true;
        // The measurement stays in progress here; onNewInstrumentStatus decides what follows once
        // the instrument leaves the searching state.
        return;
    }
    publish(result.frequency, result.stdDev);
}

void CFieldSearchOperation::onNewInstrumentStatus(KSV::CInstrumentCatalog::sInstrumentStatus status)
{
    // Progress only rises within a phase; clearResults and startFollowUp set it back to 0.
    if (status.searchProgress > getProgressPercent())
        setProgressPercent(status.searchProgress);
    setReadyToOperate(status.state == eState::kReady);
    const eState previous = getInstrState();
    // The decisions below depend on the transition, so the previous state is read before
    // setInstrState overwrites it at the end. Searching to ready ends the search, measuring to
    // ready ends the follow-up, and ready to ready just after start() means the search has not
    // begun yet, so nothing is closed.
    if (getMeasurementInProgress() && status.state != eState::kMeasuring)
    {
        if (status.state == eState::kSearching || previous != eState::kSearching)
        {
            // The follow-up measurement has ended; without its result the
            // search's own stands.
            if (previous == eState::kMeasuring && m_followUpRunning)
                publish(m_lastFrequency, m_lastStdDev);
            else if (previous == eState::kMeasuring)
            {
                setMeasurementInProgress(false);
                setSessionInProgress(false);
            }
        }
        else if (m_fullArrayPending && status.state == eState::kReady)
        {
            startFollowUp();
        }
        else if (m_fullArrayPending)
        {
            // The array is gone or the instrument busy: the search's own
            // result is all there is.
            publish(m_lastFrequency, m_lastStdDev);
        }
        else
        {
            // The search ended without leaving a result to wait for or publish, so the run closes
            // with the figures still NaN.
            setMeasurementInProgress(false);
            setSessionInProgress(false);
        }
    }
    setInstrState(status.state);
}

void CFieldSearchOperation::onNewError(KSV::CInstrumentCatalog::sError error)
{
    // An error that ends the search's follow-up, or stops it before it
    // began (the array gone as the search ended), loses nothing the search
    // found.
    const bool pending = (m_fullArrayPending || m_followUpRunning) && getMeasurementInProgress();
    COperation::onNewError(error);
    if (pending && !getMeasurementInProgress())
        publish(m_lastFrequency, m_lastStdDev);
}

void CFieldSearchOperation::startFollowUp()
{
    const CUserPreferences& rPreferences = OperationSupport::userPreferences();
    const double margin = rPreferences.getStdDevMarginPpm();
    const double spread = marginMultiple(m_lastStdDev, margin);
    double centre = CUtils::roundAccordingToUnit(m_lastFrequency, CUnit::MHZ);
    // The default range wins only when it is strictly wider than the spread. With a default of 50
    // ppm and a margin of 5, a spread of 35 gives 50, while a spread of 60 gives 65.
    double relativeRange = rPreferences.getDefaultPresetRRange() > spread ? rPreferences.getDefaultPresetRRange()
                                                                           : spread + margin;
    const CInstrumentProperties* pProperties = getInstrument()->getInstrumentProperties();
    double lower = qQNaN();
    double upper = qQNaN();
    // The window is built from local copies, so a failed fit still publishes the search's
    // unrounded figures.
    if (!fitWindow(centre, relativeRange, pProperties->getFreqMin(), pProperties->getFreqMax(), lower, upper))
    {
        publish(m_lastFrequency, m_lastStdDev);
        return;
    }
    // The state moves from pending to running before the command is sent, so that whatever the
    // command triggers is judged as part of the follow-up. Progress restarts at 0 because the
    // search may have left it high, and lower values would be ignored.
    m_fullArrayPending = false;
    m_followUpRunning = true;
    setProgressPercent(0);
    getInstrument()->measureProbeArray(false, lower, upper, 2);
}

void CFieldSearchOperation::onNewSearchFullPAMeasResult(CMeasurement* pMeasurement)
{
    if (getMeasurementInProgress())
    {
        double mean = qQNaN();
        double stdDevPpm = qQNaN();
        pMeasurement->meanAndStdDevPpm(mean, stdDevPpm);
        const bool nanInMeasurement = pMeasurement->hasNanResults();
        // Without a mean the array gave nothing usable, and both figures fall back to the
        // search's, so that frequency and deviation come from the same source.
        if (std::isnan(mean))
        {
            mean = m_lastFrequency;
            stdDevPpm = m_lastStdDev;
        }
        publish(mean, stdDevPpm);
        // Set after publish(), which may raise the flag from the two figures; the measurement's
        // own answer replaces that. A single NaN probe counts here even when the mean is a number.
        m_nanSeen = nanInMeasurement;
    }
    // The measurement is not kept, so it is released whether or not it was used.
    OperationSupport::release(pMeasurement);
}

void CFieldSearchOperation::publish(double frequency, double stdDevPpm)
{
    // The flags go down first and the figures are stored before the in-progress flags fall, so a
    // listener that reacts to the end of the run already finds the new result.
    m_fullArrayPending = false;
    m_followUpRunning = false;
    m_result.setFrequency(frequency);
    m_result.setStdDev(stdDevPpm);
    if (std::isnan(frequency) || std::isnan(stdDevPpm))
        m_nanSeen = true;
    m_resultAvailable = true;
    // Makes hasUnsavedResults() true, so leaving the page asks for confirmation until the preset
    // is saved.
    setSavedAsPreset(false);
    setMeasurementInProgress(false);
    setSessionInProgress(false);
    qCInfo(lcFieldSearch) << "Search operation completed.";
}

bool CFieldSearchOperation::fitWindow(double& rCentre, double& rRelativeRange, double lo, double hi, double& rLower,
                                      double& rUpper)
{
    if (std::isnan(rCentre) || std::isnan(rRelativeRange) || std::isnan(lo) || std::isnan(hi))
    {
        rLower = rUpper = rCentre = rRelativeRange = qQNaN();
        return false;
    }
    const double q = rRelativeRange * 1e-6;
    const double h = q * rCentre;
    rLower = lo;
    rUpper = hi;
    // The whole range is kept when the wanted window is at least as wide, or when q reaches 1,
    // where k would be zero or negative and could not scale a bound.
    if (hi - lo > 2.0 * h && q < 1.0)
    {
        // Ratio of lower to upper edge for any window of relative half width q, whatever its
        // centre. Moving a window by this ratio keeps its width in ppm. For 100 MHz and 1000 ppm,
        // q is 0.001 and the window 99.9 to 100.1; if lo is 99.95, the lower edge moves to about
        // 99.95 and the upper to about 100.1501, still 1000 ppm around 100.05.
        const double k = (1.0 - q) / (1.0 + q);
        if (lo > rCentre - h)
        {
            rLower = lo + kBoundMargin;
            rUpper = rLower / k;
        }
        else if (hi < rCentre + h)
        {
            rUpper = hi - kBoundMargin;
            rLower = rUpper * k;
        }
        else
        {
            rLower = rCentre - h;
            rUpper = rCentre + h;
        }
        // A window moved against one bound can pass the other: the whole
        // range is then the widest window there is.
        if (rUpper > hi || rLower < lo)
        {
            rLower = lo;
            rUpper = hi;
        }
    }
    // Derived again from the final edges, since the window may have been moved or cut.
    rCentre = (rLower + rUpper) / 2.0;
    rRelativeRange = (rCentre - rLower) * 1e6 / rCentre;
    return true;
}

void CFieldSearchOperation::saveAsPreset()
{
    CUserPreferences& rPreferences = OperationSupport::userPreferences();
    const double m = rPreferences.getStdDevMarginPpm();
    const double a = marginMultiple(m_result.getStdDev(), m);
    const eInstrumentType type = getInstrument()->getInstrumentProperties()->getInstrumentType();
    double range = m;
    // No deviation to size the window from, so ten margins stand in and the message mentions the
    // NaN.
    if (std::isnan(a))
    {
        range = 10.0 * m;
        m_nanSeen = true;
    }
    else if (m_unshimmedMagParameters.getUnshimmedMagEnabled() || m_nanSeen)
    {
        // With a margin of 5 ppm and a of 15, a kZNR5170 gets 50 when a NaN was seen and 15
        // otherwise, as its floor is then only 10.
        double floor = m;
        if (type == eInstrumentType::kZNR5170)
            floor = m_nanSeen ? 10.0 * m : 2.0 * m;
        else if (type == eInstrumentType::kRQ6713 && m_nanSeen)
            floor = 10.0 * m;
        range = std::max(a, floor);
    }
    else if (type == eInstrumentType::kZNR5170 || type == eInstrumentType::kRQ6713)
    {
        const double minimum = type == eInstrumentType::kZNR5170 ? rPreferences.getMinPresetRRangeZNR5170Ppm()
                                                                  : rPreferences.getMinPresetRRangeRQ6713Ppm();
        const double floor = type == eInstrumentType::kZNR5170 ? 2.0 * m : m;
        // With a margin of 5 ppm and a minimum of 20, a value of 15 is raised to 20. Types outside
        // these two keep the single margin set above.
        range = a;
        if (range < minimum)
            range = minimum;
        else if (range < floor)
            range = floor;
    }

    const CInstrumentProperties* pProperties = getInstrument()->getInstrumentProperties();
    double centre = m_result.getFrequency();
    double lower = qQNaN();
    double upper = qQNaN();
    // Only the adjusted centre and range are used; the edges are discarded. Rounding comes
    // afterwards because a moved or cut window rarely has round values.
    fitWindow(centre, range, pProperties->getFreqMin(), pProperties->getFreqMax(), lower, upper);
    range = CUtils::roundToNearMultipleNum(range, m, true);
    centre = CUtils::roundAccordingToUnit(centre, CUnit::MHZ);

    rPreferences.setPresetFcentral(centre);
    rPreferences.setFcentral(centre);
    rPreferences.setPresetRelativeRange(range);
    rPreferences.setRelativeRange(range);
    rPreferences.setUnshimmedMagEnabled(m_unshimmedMagParameters.getUnshimmedMagEnabled());
    rPreferences.save();
    setSavedAsPreset(true);

    QString details = QStringLiteral("Central frequency : ") + QString::number(centre, 'f', 7) +
                      QStringLiteral(" MHz") + QStringLiteral("\nRelative range : +/-") +
                      QString::number(range, 'g', 6) + QStringLiteral(" ppm");
    if (m_nanSeen)
        details += QStringLiteral("  (At least one probe returned a Nan measurement.)");
    CUtils::showPresetsSavedMessage(details);
    qCInfo(lcFieldSearch) << "Field strength results saved as preset.";
}

void CFieldSearchOperation::onRemoteTrigerred()
{
    // Only passes the request on, and a trigger during a measurement is ignored.
    if (!getMeasurementInProgress())
        emit remoteStart();
}

void CFieldSearchOperation::onNewInstrumentInformation()
{
    OperationSupport::followInstrumentType(*this, m_rangeParameters);
}

void CFieldSearchOperation::onUnshimmedMagEnableChanged()
{
    // The switch is saved with the preset and affects its range, so changing it makes a saved
    // preset outdated. Before a first result there is nothing to save, and the mark stays.
    if (!getSessionInProgress() && !getMeasurementInProgress() && m_resultAvailable && m_savedAsPreset)
        setSavedAsPreset(false);
}

void CFieldSearchOperation::setSavedAsPreset(bool value)
{
    if (m_savedAsPreset == value)
        return;
    m_savedAsPreset = value;
    emit SavedAsPresetChanged(value);
}
