#pragma once

// What the timed programs that draw one control in a window share: a drift
// dataset's measurements, the hours to time, the window shown, and the time
// of one more measurement until the event loop is idle and until the next
// frame has been drawn.

#include "gui/app/Services.h"
#include "gui/app/Utils.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "tests/support/QuickWindowSupport.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QQmlError>
#include <QQuickView>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace ZNRBench
{
// What every such program holds, its window not yet loaded.
struct sProgram
{
    sProgram(int& rArgc, char** argv) : app(rArgc, argv)
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ZNRGUI.*.debug=false"));
    }

    QApplication app;
    CServices services;
    CUtils utils;
    QQuickView view;
};

// Measurement number of a drift of probes, one a second.
inline CMeasurement* driftMeasurement(int number, int probes)
{
    static const QDateTime kStart(QDate(2026, 12, 19), QTime(0, 0));
    auto* pMeasurement = new CMeasurement;
    pMeasurement->setIndex(number);
    pMeasurement->setTimestamp(1766102400000ULL + 1000ULL * static_cast<quint64>(number - 1));
    pMeasurement->setDateTime(kStart.addSecs(number - 1));
    for (int p = 0; p < probes; ++p)
    {
        auto* pResult = new CProbeResult;
        pResult->setProbeNumber(p + 1);
        pResult->setFrequency(63.87 + p * 1e-4 + (number % 97) * 1e-7);
        pResult->setNbValidAcquisitions(10);
        pMeasurement->getProbeResults()->append(pResult);
    }
    pMeasurement->updateStatistics();
    return pMeasurement;
}

// A drift of measurements of probes, as a run leaves it.
inline void fillDrift(CDataset& rDataset, int measurements, int probes)
{
    for (int m = 1; m <= measurements; ++m)
        rDataset.getMeasurements()->append(driftMeasurement(m, probes));
    rDataset.setFirstMeasTimeStamp(rDataset.getMeasurements()->first()->getTimestamp());
}

// The hours named on the command line, else 1 and 24.
inline QList<double> hoursToTime(int argc, char** argv)
{
    QList<double> hours;
    for (int i = 1; i < argc; ++i)
        hours.append(std::atof(argv[i]));
    return hours.isEmpty() ? QList<double>{1.0, 24.0} : hours;
}

// Shows the loaded view; false (its errors printed) when it did not load.
inline bool show(QQuickView& rView)
{
    if (rView.status() != QQuickView::Ready)
    {
        for (const QQmlError& rError : rView.errors())
            std::fprintf(stderr, "%s\n", qPrintable(rError.toString()));
        return false;
    }
    rView.show();
    QCoreApplication::processEvents();
    return true;
}

struct sOneMore
{
    double untilIdleMs;
    double nextFrameMs;
};

// After a reload: lets the window settle, then tells the models of one more
// measurement and times it.
inline sOneMore timeOneMore(QQuickView& rView, const std::function<void()>& rTell)
{
    ZNRTest::runUntilIdle();
    rView.update();
    ZNRTest::runUntilFrame(rView);
    QElapsedTimer timer;
    timer.start();
    rTell();
    ZNRTest::runUntilIdle();
    const double untilIdle = timer.nsecsElapsed() / 1e6;
    timer.restart();
    ZNRTest::runUntilFrame(rView);
    return {untilIdle, timer.nsecsElapsed() / 1e6};
}
} // namespace ZNRBench
