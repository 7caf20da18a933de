#pragma once

// The eight functions the program resolves by name when it loads the relay
// library at run time. Records travel by value: program and library share one
// standard library and one heap.

#include "instrument-catalog/InstrumentCatalog.h"

// The library is built with hidden visibility and a version script that
// exports these eight alone.
#define ZNR_IPC_EXPORT __attribute__((visibility("default")))

extern "C" {

typedef void (*tZNRStartCallback)();

ZNR_IPC_EXPORT void Initialize();
ZNR_IPC_EXPORT bool IsInitialized();
ZNR_IPC_EXPORT bool IsTerminated();
ZNR_IPC_EXPORT void NewInstrumentInformation(KSV::CInstrumentCatalog::sInstrumentInformation instrumentInformation,
                                             KSV::CInstrumentCatalog::sProbeArrayInformation probeArrayInformation);
ZNR_IPC_EXPORT void NewInstrumentStatus(KSV::CInstrumentCatalog::sInstrumentStatus status);
ZNR_IPC_EXPORT void NewMeasurements(float angle, KSV::CInstrumentCatalog::sMeasurementResults measurements);
ZNR_IPC_EXPORT void SetStartCallback(tZNRStartCallback callback);
ZNR_IPC_EXPORT void Terminate();

} // extern "C"
