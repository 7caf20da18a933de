/*
 * Joins the field search to its page. Each load takes the range from the probe array and the
 * UnshimmedMag parameters from storage, and only the latter are saved. Start and stop go straight
 * to the operation and save nothing.
 */
#include "gui/viewmodel/Operations/FieldSearchOperationViewModel.h"

#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Operations/FieldSearchOperation.h"
#include "gui/viewmodel/Operations/OperationPageSupport.h"

CFieldSearchOperationViewModel::CFieldSearchOperationViewModel(CFieldSearchOperation* pOperation,
                                                               QQmlContext* pRootContext, QObject* pParent)
    : COperationViewModel(pRootContext, pParent), m_pOperation(pOperation)
{
    m_name = QStringLiteral("FieldSearchOperation");
    // Connected to the whole of loadParameters, so that the range follows the array as soon as its
    // information arrives.
    connect(m_pOperation->getInstrument(), &CInstrument::newPAinformation, this,
            &CFieldSearchOperationViewModel::loadParameters);
    connect(m_pOperation, &CFieldSearchOperation::remoteStart, this,
            &CFieldSearchOperationViewModel::start);
}

void CFieldSearchOperationViewModel::loadParameters()
{
    m_pOperation->getRangeParameters()->loadFromProbeArray(m_pOperation->getInstrument());
    m_pOperation->getUnshimmedMagParameters()->loadParameters();
}

void CFieldSearchOperationViewModel::saveParameters()
{
    // The range is left out because loadParameters takes it from the array each time.
    m_pOperation->getUnshimmedMagParameters()->saveParameters();
    OperationPage::saveUserSettings();
}

void CFieldSearchOperationViewModel::start()
{
    // A start that comes during a measurement, from QML or remotely, is ignored.
    if (!m_pOperation->getMeasurementInProgress())
        m_pOperation->start();
}

void CFieldSearchOperationViewModel::stop()
{
    m_pOperation->stop();
}
