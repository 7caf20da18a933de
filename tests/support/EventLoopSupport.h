#pragma once

// Running the event loop while waiting, for the tests and the benchmarks.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace ZNRTest
{
inline bool processUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets the event loop run for a while: what a stopped run must not receive
// would arrive by then.
inline void processFor(int ms)
{
    processUntil([] { return false; }, ms);
}
} // namespace ZNRTest
