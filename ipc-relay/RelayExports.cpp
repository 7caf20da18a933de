/*
 * Puts a C interface over one process-wide relay server. Initialize starts the server thread and
 * Terminate stops it, while the three New... functions turn a record into bytes in a local buffer
 * and hand it to the relay's Broadcast on the caller's thread. Two flags hold what Initialize and
 * Terminate last reported; they are separate from the relay's own running state, which decides
 * whether a server has to be started.
 */
#include "ipc-relay/RelayExports.h"

#include "ipc-relay/Log.h"
#include "ipc-relay/Payloads.h"
#include "ipc-relay/PipePath.h"
#include "ipc-relay/RelayServer.h"

#include <QThread>

using KSV::CInstrumentCatalog;
using KSV::Ipc::LogLine;
using KSV::Ipc::MessageType;

namespace {

struct sLibraryState {
    // Written only by Initialize and Terminate, on the program's GUI thread.
    bool initialized = false;
    bool terminated = false;
    // Destroyed when the library is unloaded or the process ends: a server
    // still running then is stopped and joined first.
    KSV::Ipc::CRelayServer relay;
};

sLibraryState g_library;

} // namespace

extern "C" {

void Initialize()
{
    LogLine("ZNR IPC DLL Initialize...");
    QThread::sleep(1);
    // Asked before StartServer, so a repeated Initialize renews the flags but leaves a running
    // server and its client alone.
    const bool wasRunning = g_library.relay.IsRunning();
    g_library.terminated = false;
    g_library.initialized = true;
    if (!wasRunning)
        g_library.relay.StartServer(KSV::Ipc::DefaultPipePath());
    LogLine("ZNR IPC DLL Initialized");
}

bool IsInitialized()
{
    LogLine("ZNR IPC DLL IsInitialized");
    return g_library.initialized;
}

bool IsTerminated()
{
    LogLine("ZNR IPC DLL IsTerminated");
    return g_library.terminated;
}

void SetStartCallback(tZNRStartCallback callback)
{
    // The relay keeps the pointer across server starts and stops, so it may be set before
    // Initialize; null clears it.
    g_library.relay.SetStartCallback(callback);
    LogLine(std::string("ZNR IPC DLL SetStartCallback ") + (callback ? "registered" : "cleared"));
}

void NewInstrumentInformation(CInstrumentCatalog::sInstrumentInformation instrumentInformation,
                              CInstrumentCatalog::sProbeArrayInformation probeArrayInformation)
{
    LogLine("ZNR IPC DLL NewInstrumentInformation");
    uint8_t payload[KSV::Ipc::kInstrumentInformationSize];
    KSV::Ipc::BuildInstrumentInformation(instrumentInformation, probeArrayInformation, payload);
    g_library.relay.Broadcast(static_cast<uint32_t>(MessageType::InstrumentInformation), payload, sizeof payload);
}

void NewInstrumentStatus(CInstrumentCatalog::sInstrumentStatus status)
{
    LogLine("ZNR IPC DLL NewInstrumentStatus");
    uint8_t payload[KSV::Ipc::kInstrumentStatusSize];
    KSV::Ipc::BuildInstrumentStatus(status, payload);
    LogLine("IPC: about to Broadcast status State=" + std::to_string(static_cast<int32_t>(status.state)));
    g_library.relay.Broadcast(static_cast<uint32_t>(MessageType::InstrumentStatus), payload, sizeof payload);
    LogLine("IPC: returned from Broadcast status");
}

void NewMeasurements(float angle, CInstrumentCatalog::sMeasurementResults measurements)
{
    LogLine("ZNR IPC DLL NewMeasurements");
    uint8_t payload[KSV::Ipc::kMeasurementsMaxSize];
    // The buffer has room for the largest message; the builder returns how many bytes it used, and
    // just those are sent.
    const uint32_t length = KSV::Ipc::BuildMeasurements(angle, measurements, payload);
    g_library.relay.Broadcast(static_cast<uint32_t>(MessageType::Measurements), payload, length);
}

void Terminate()
{
    LogLine("ZNR IPC DLL Terminate...");
    // From the start callback: refused (logged), the library keeps serving.
    if (!g_library.relay.StopServer())
        return;
    // Reached also when no server was running, since StopServer returns true then. The flags
    // change after this pause, not right after the join.
    QThread::sleep(5);
    g_library.initialized = false;
    g_library.terminated = true;
    LogLine("ZNR IPC DLL Terminated");
}

} // extern "C"
