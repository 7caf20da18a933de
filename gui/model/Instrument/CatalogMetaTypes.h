#pragma once

// The shared catalog's records as Qt meta-types, so that they can travel in
// queued signals and QVariants. Kept on the GUI side: the catalog itself does
// not know Qt. Signals must spell the types exactly as declared here (fully
// qualified), since queued connections look the argument types up by name.

#include "instrument-catalog/InstrumentCatalog.h"

#include <QMetaType>

Q_DECLARE_METATYPE(KSV::InstrumentCatalogInterface::CAsyncNotification*)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sInstrumentConnection)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::tInstrumentList)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sZNR5170SerialPortSettings)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sInstrumentInformation)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sInstrumentConfiguration)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sProbeArrayInformation)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sProbeArrayAngle)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sInstrumentState)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sInstrumentStatus)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::eRemoteBoxTrigger)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::eRemoteBoxBusyLedState)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sSearchResult)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sMeasurementResults)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sNormalization)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sError)
Q_DECLARE_METATYPE(KSV::CInstrumentCatalog::sLogMessage)

// Registers every type above with the meta-type system; safe to call often.
void registerCatalogMetaTypes();
