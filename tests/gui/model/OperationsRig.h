#pragma once

// The operations' tests run over the whole device side: the instrument model
// and its supervisor, the device manager with its controller and devices,
// and the simulated teslameter reached through our VISA library.

#include "ZNRManager/src/ZNRManager.h"
#include "gui/app/Services.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/InstrumentModelSupport.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/model/Preferences/UserPreferences.h"
#include "gui/model/Results/Measurement.h"
#include "gui/support/GuiTestEnvironment.h"
#include "simulator/Simulator.h"
#include "tests/support/EventLoopSupport.h"
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZNRTest
{
// Runs what was handed to the event loop for deletion.
inline void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A result as the instrument model builds it, for tables that need exact
// values.
inline CMeasurement* builtMeasurement(const std::vector<double>& rFrequencies, quint64 timestamp = 0,
                                      int firstProbe = 1)
{
    auto* pMeasurement = new CMeasurement;
    pMeasurement->setTimestamp(timestamp);
    int number = firstProbe;
    for (double frequency : rFrequencies)
    {
        auto* pResult = new CProbeResult;
        pResult->setProbeNumber(number++);
        pResult->setFrequency(frequency);
        pResult->setStdDev(0.01);
        pResult->setNbValidAcquisitions(1);
        pMeasurement->getProbeResults()->append(pResult);
    }
    return pMeasurement;
}

inline const char* teslameterResource()
{
    return "USB0::0x2C5E::0x6B2C::1234567::INSTR";
}

class COperationsRig
{
public:
    using tTune = std::function<void(KSV::Simulator::sSimulatorConfig&)>;

    explicit COperationsRig(const tTune& rTune = {})
        : simulator(config(sandbox, rTune)), supervisor(catalog)
    {
        quietAdapter();
        CUserPreferences& rUser = user();
        rUser.setDefaultInstrument(QString::fromLatin1(teslameterResource()));
        recoveryDir = QString::fromStdString(sandbox.Path("recovery"));
        QDir().mkpath(recoveryDir);
        rUser.setRecoveryPath(recoveryDir);
        std::string error;
        EXPECT_TRUE(simulator.Start(&error)) << error;
        manager = std::make_unique<KSV::CZNRManager>(catalog, sandbox.Path("scripts"));
        supervisor.syncCatalog();
        manager->SyncControls();
        manager->SyncObservers();
        supervisor.subscribe();
        manager->Subscribe();
        manager->Operate();
    }
    ~COperationsRig()
    {
        operations.clearCurrentOperation();
        manager->Stop();
        // What the device side sent until it stopped reaches the model while
        // the manager still stands.
        QCoreApplication::sendPostedEvents(nullptr, 0);
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, 0);
        flushDeletions();
    }

    CInstrument& instrument() { return *supervisor.getInstrument(); }
    KSV::Simulator::CRQ6713Teslameter& teslameter() { return simulator.Teslameter(); }
    CUserPreferences& user() { return *services.Preferences()->getUserPreferences(); }

    bool waitReady()
    {
        const bool ready = processUntil([&] { return instrument().getStatus() == CInstrument::KReady; });
        EXPECT_TRUE(ready) << instrument().getStatusString().toStdString();
        return ready;
    }

    // The probe array's whole range, the least averaging.
    void fullRange(CRangeParameters& rRange)
    {
        const CInstrumentProperties* pProperties = instrument().getInstrumentProperties();
        rRange.setFmin(pProperties->getFreqMin());
        rRange.setFmax(pProperties->getFreqMax());
        rRange.setAveraging(1);
    }

    // The mean of the simulated array's frequencies now, MHz.
    double simulatedMeanMHz()
    {
        const std::vector<double> frequencies = teslameter().ProbeFrequenciesHz();
        double sum = 0;
        for (double f : frequencies)
            sum += f;
        return frequencies.empty() ? qQNaN() : sum / frequencies.size() / 1e6;
    }

    // The program's settings (redirected into the test's folder) and the
    // unit decimals they give.
    CServices services;
    VisaTest::CSandbox sandbox;
    KSV::Simulator::CSimulator simulator;
    tCatalog catalog;
    CInstrumentSupervisor supervisor;
    std::unique_ptr<KSV::CZNRManager> manager;
    COperationsManager operations;
    QString recoveryDir;

private:
    static KSV::Simulator::sSimulatorConfig config(const VisaTest::CSandbox& rSandbox, const tTune& rTune)
    {
        KSV::Simulator::sSimulatorConfig config;
        config.socketDirectory = rSandbox.dir;
        config.resourceTable = rSandbox.TablePath();
        config.teslameter.timeScale = 0;
        config.teslameter.routerDelayMs = 0;
        config.znr5170 = false;
        if (rTune)
            rTune(config);
        return config;
    }
};
} // namespace ZNRTest
