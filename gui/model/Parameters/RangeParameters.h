#pragma once

#include "gui/model/Parameters/Parameters.h"
#include "instrument-catalog/InstrumentCatalog.h"

#include <QtNumeric>

class CInstrument;

// Frequency window and averaging of a run. The window is kept both as its
// bounds (Fmin, Fmax) and as centre and half width in ppm (Fcentral,
// RelativeRange); each pair is computed from the other.
class CRangeParameters : public CParameters
{
    Q_OBJECT
    // Setting Fcentral or RelativeRange also writes the user setting.
    ZNR_PROPERTY_WITH_VALUE(bool, AllowSaveParmToUserPref, false);
    ZNR_PROPERTY_WITH_VALUE(int, Averaging, 5);
    ZNR_PROPERTY_WITH_VALUE(int, MinInstrAveraging, 1);
    ZNR_PROPERTY_WITH_VALUE(int, MaxInstrAveraging, 1500);
    // Frequency range of the probe array, MHz.
    ZNR_PROPERTY_WITH_VALUE(double, FminLimit, qQNaN());
    ZNR_PROPERTY_WITH_VALUE(double, FmaxLimit, qQNaN());

    // The window: these four always store and signal, equal or not.
    Q_PROPERTY(double Fmin READ getFmin WRITE setFmin NOTIFY FminChanged)
    Q_PROPERTY(double Fmax READ getFmax WRITE setFmax NOTIFY FmaxChanged)
    Q_PROPERTY(double Fcentral READ getFcentral WRITE setFcentral NOTIFY FcentralChanged)
    Q_PROPERTY(double RelativeRange READ getRelativeRange WRITE setRelativeRange NOTIFY RelativeRangeChanged)

public:
    using eInstrumentType = KSV::CInstrumentCatalog::eInstrumentType;

    CRangeParameters(eInstrumentType instrumentType, bool allowSaveParmToUserPref, QObject* pParent = nullptr);

    double getFmin() const { return m_Fmin; }
    double getFmax() const { return m_Fmax; }
    double getFcentral() const { return m_Fcentral; }
    double getRelativeRange() const { return m_RelativeRange; }
    void setFmin(double value);
    void setFmax(double value);
    void setFcentral(double value);
    void setRelativeRange(double value);

    eInstrumentType instrumentType() const { return m_instrumentType; }
    void setInstrumentType(eInstrumentType instrumentType) { m_instrumentType = instrumentType; }

    // The probe array's frequency range, stored without signals.
    void setFrequencyLimits(CInstrument* pInstrument);

    // Averaging, then the window.
    void copyFrom(const CRangeParameters& rOther);
    // Used when a dataset is emptied; leaves the user settings alone.
    void clear();

    Q_INVOKABLE void computeFcentralRelativeRange();
    // The bounds snap onto the probe-array limits when they lie outside
    // them only by rounding noise.
    Q_INVOKABLE void computeFminFmax();

signals:
    void FminChanged(double value);
    void FmaxChanged(double value);
    void FcentralChanged(double value);
    void RelativeRangeChanged(double value);

public slots:
    void loadParameters() override;
    void saveParameters() override;
    // The probe array's whole range, with the system's default averaging.
    void loadFromProbeArray(CInstrument* pInstrument);
    void loadFromPAFreqManual(CInstrument* pInstrument, double l_Fmin, double l_Fmax);
    // Window from the user's presets; false, window unchanged, without them.
    bool loadFromPreset();
    // The smallest preset range around the probe array's centre; false when
    // the instrument gives no usable range.
    bool loadFromProbeArrayMinRelativeRange(CInstrument* pInstrument);
    // Raises a relative range below the normalization minimum to it.
    void loadRelativeRangeNormalization();

private:
    enum class eAveragingSource
    {
        UserSettings,
        SystemDefaults
    };
    // Bounds and value of Averaging for an instrument type.
    void loadAveraging(eInstrumentType instrumentType, eAveragingSource source);

    eInstrumentType m_instrumentType;
    double m_Fmin = qQNaN();
    double m_Fmax = qQNaN();
    double m_Fcentral = qQNaN();
    double m_RelativeRange = qQNaN();
    // Set while clearing, so that the cleared window is not saved.
    bool m_clearing = false;
};
