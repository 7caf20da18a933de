#pragma once

#include "gui/model/Parameters/Parameters.h"
#include "instrument-catalog/InstrumentCatalog.h"

#include <QtNumeric>

// Reference frequency and the limits a measured value is checked against.
class CReferenceParameters : public CParameters
{
    Q_OBJECT
    // MHz.
    ZNR_PROPERTY_WITH_VALUE(double, ReferenceFreq, qQNaN());
    // Offered by the reference box in normalization use; no operation reads it.
    ZNR_PROPERTY_WITH_VALUE(bool, UsePAAverage, false);
    // Allowed deviation from the reference, ppm.
    ZNR_PROPERTY_WITH_VALUE(double, RelativeRefFreqLimit, 0.1);
    ZNR_PROPERTY_WITH_VALUE(bool, UseDefaultRelativeRefFreq, true);
    ZNR_PROPERTY_WITH_VALUE(bool, EnableLimits, true);
    // Computed limits, MHz.
    ZNR_PROPERTY_WITH_VALUE(double, LimitFmin, qQNaN());
    ZNR_PROPERTY_WITH_VALUE(double, LimitFmax, qQNaN());
    // Largest allowed standard deviation, ppm.
    ZNR_PROPERTY_WITH_VALUE(double, RelativeStdDevLimit, qQNaN());
    // Loading forces the normalization values.
    ZNR_PROPERTY_WITH_VALUE(bool, ForNormalization, false);

public:
    using eInstrumentType = KSV::CInstrumentCatalog::eInstrumentType;

    explicit CReferenceParameters(eInstrumentType instrumentType, QObject* pParent = nullptr)
        : CParameters(pParent), m_instrumentType(instrumentType)
    {
    }

    eInstrumentType instrumentType() const { return m_instrumentType; }

    // The limits from reference and tolerance, then referenceParmsChanged once.
    Q_INVOKABLE void computeLimitFminFmax();
    Q_INVOKABLE void emitRefParmsChanged() { emit referenceParmsChanged(); }

signals:
    void referenceParmsChanged();

public slots:
    void loadParameters() override;
    void saveParameters() override;

private:
    const eInstrumentType m_instrumentType;
};
