#pragma once

#include "gui/model/Parameters/Parameters.h"

class CInstrument;

// Whether a run measures the whole probe array or one probe, and which.
class CProbeParameters : public CParameters
{
    Q_OBJECT
    ZNR_PROPERTY_WITH_VALUE(bool, UseProbeArray, true);
    ZNR_PROPERTY_WITH_VALUE(int, SelectedProbeNumber, 1);
    // Use the central wide-range probe.
    ZNR_PROPERTY_WITH_VALUE(bool, UseCntrWRProbe, true);

public:
    explicit CProbeParameters(QObject* pParent = nullptr) : CParameters(pParent) {}

    void copyFrom(const CProbeParameters& rOther);
    // Used when a dataset is emptied.
    void reset();

public slots:
    void loadParameters() override;
    void saveParameters() override;
    // The user's choice, with a probe number the instrument's probe array
    // does not have reset to 1.
    void loadParmsFromProbeArray(CInstrument* pInstrument);
};
