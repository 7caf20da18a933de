/*
 * Gives the catalog's types their runtime registration with Qt, which a queued signal needs before
 * it can copy its arguments into an event.
 */
#include "gui/model/Instrument/CatalogMetaTypes.h"

// Each type here also needs its Q_DECLARE_METATYPE in the header, or this template call does not
// compile; a new record carried by a signal needs both entries.
void registerCatalogMetaTypes()
{
    // Registered as a pointer, so a queued call copies only the address, not the notification.
    qRegisterMetaType<KSV::InstrumentCatalogInterface::CAsyncNotification*>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sInstrumentConnection>();
    qRegisterMetaType<KSV::CInstrumentCatalog::tInstrumentList>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sZNR5170SerialPortSettings>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sInstrumentInformation>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sInstrumentConfiguration>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sProbeArrayInformation>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sProbeArrayAngle>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sInstrumentState>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sInstrumentStatus>();
    qRegisterMetaType<KSV::CInstrumentCatalog::eRemoteBoxTrigger>();
    qRegisterMetaType<KSV::CInstrumentCatalog::eRemoteBoxBusyLedState>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sSearchResult>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sMeasurementResults>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sNormalization>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sError>();
    qRegisterMetaType<KSV::CInstrumentCatalog::sLogMessage>();
}
