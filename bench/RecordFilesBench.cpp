// Save and reload of record files, each against pugixml's parse of the same
// file, and the recovery append on a short and a long file. Run by hand:
//   build/bench/bench-record-files [folder for the files]
// Every figure is measured in a child process of its own: the time of the
// step, and the peak of resident memory that the step added (the kernel's
// high-water mark, reset just before the step).
#include "gui/app/LocalTimeZone.h"
#include "gui/app/Services.h"
#include "gui/model/RecordFiles/ResultsDeserializer.h"
#include "gui/model/RecordFiles/ResultsFile.h"
#include "gui/model/RecordFiles/ResultsSerializer.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kProbes = 64;
// Timestamp of the first measurement, in milliseconds: fill adds 1000 to it for each second of a
// drift record.
constexpr quint64 kStart = 1714738029000;

// Result of one child process. It crosses a pipe as raw bytes, so it must stay a plain struct
// without pointers or owning members. The -1 defaults mean that no figure was obtained.
struct sFigure
{
    double seconds = -1;
    long peakKiB = -1;
};

// Reads one memory field of the calling process. For a line such as "VmRSS:    5120 kB", stol
// skips the blanks after the colon and stops at the unit, giving 5120. Returns -1 if no line
// starts with the field.
long statusKiB(const char* pField)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string field = std::string(pField) + ":";
    while (std::getline(status, line))
    {
        if (line.compare(0, field.size(), field) == 0)
            return std::stol(line.substr(field.size()));
    }
    return -1;
}

// Runs prepare, then times step, in a child; the peak is what step added.
sFigure inChild(const std::function<void()>& rPrepare, const std::function<bool()>& rStep)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    // The child works on a copy of the parent's memory, so pointers that prepare assigns stay
    // unset in the parent, and the files on disk are what one child leaves for the next.
    if (child == 0)
    {
        close(channel[0]);
        rPrepare();
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the high-water mark
        // Taken after prepare and after the reset, so memory that prepare still holds is not
        // charged to the step. With 200000 KiB resident here and a later high-water mark of
        // 260000, the step's peak is 60000.
        const long base = statusKiB("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        const bool ok = rStep();
        sFigure figure;
        figure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figure.peakKiB = statusKiB("VmHWM") - base;
        if (!ok)
            figure.seconds = -1;
        const ssize_t written = write(channel[1], &figure, sizeof figure);
        // _exit skips the exit handlers and the flush of stdio, so printf text still buffered from
        // the parent is not printed a second time by the child.
        _exit(written == sizeof figure ? 0 : 1);
    }
    // The parent must give up its own write end: otherwise read would wait forever for a child
    // that died without writing. With it closed, read returns 0 and the default figure is used.
    close(channel[1]);
    sFigure figure;
    if (read(channel[0], &figure, sizeof figure) != sizeof figure)
        figure = sFigure();
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return figure;
}

// The caller receives a heap object with probes numbered from 1. An unmeasured one still has an
// entry for every probe, but its values stay as the constructor left them.
CMeasurement* newMeasurement(int index, int probes, quint64 timestamp, bool unmeasured)
{
    auto* pMeasurement = new CMeasurement();
    pMeasurement->setIndex(index);
    pMeasurement->setTimestamp(timestamp);
    pMeasurement->setAngle(index * 1.0);
    for (int probe = 1; probe <= probes; ++probe)
    {
        auto* pResult = new CProbeResult();
        pResult->setProbeNumber(probe);
        // The instrument gives single-precision values, which the model widens.
        if (!unmeasured)
        {
            // Near 64 neighbouring floats are about 3.8e-6 apart, so the step of 1.7e-7 per
            // measurement changes the stored frequency roughly every 22 measurements, while
            // neighbouring probes always differ.
            pResult->setFrequency(static_cast<float>(63.8 + probe * 0.0013 + index * 1.7e-7));
            pResult->setStdDev(static_cast<float>(0.1 + probe * 0.0011 + index * 1e-6));
            pResult->setNbValidAcquisitions(10);
            pResult->setSlope(0.0123456789 * probe - index * 1.3e-7);
        }
        pMeasurement->getProbeResults()->append(pResult);
    }
    // Comes after the loop, when all probe results are in the list.
    pMeasurement->updateStatistics();
    return pMeasurement;
}

// A drift record of one measurement a second, or a mapping of one position a minute.
void fill(CDataset& rDataset, bool mapping, int measurements)
{
    rDataset.setScenario(mapping ? QStringLiteral("Mapping") : QStringLiteral("Drift"));
    rDataset.setFirstMeasDateTime(QDateTime(QDate(2024, 5, 3), QTime(14, 7, 9)));
    rDataset.setFirstMeasTimeStamp(kStart);
    rDataset.getDriftParameters()->setSlopeCalculationSamples(mapping ? 0 : 10);
    rDataset.getRangeParameters()->setAveraging(10);
    rDataset.getPositionsParameters()->setPositionsCount(measurements);
    // Date and timestamp start from separate values and then advance by the same offset, which
    // keeps them in step.
    const qint64 firstMs = rDataset.getFirstMeasDateTime().toMSecsSinceEpoch();
    for (int i = 1; i <= measurements; ++i)
    {
        // The first measurement has offset 0; the third has 2000 in a drift record and 120000 in a
        // mapping.
        const quint64 offset = (mapping ? 60000 : 1000) * static_cast<quint64>(i - 1);
        // A mapping gets one unmeasured position in its middle, number 180 of 360; a drift record
        // gets none.
        CMeasurement* pMeasurement = newMeasurement(i, kProbes, kStart + offset, mapping && i == measurements / 2);
        // A loaded measurement has its date and time, as a measured one does.
        pMeasurement->setDateTime(QDateTime::fromMSecsSinceEpoch(firstMs + static_cast<qint64>(offset)));
        rDataset.getMeasurements()->append(pMeasurement);
    }
}

bool save(CDataset& rDataset, const QString& rPath, bool mapping)
{
    CResultsFile file(rPath);
    CXmlResultsSerializer timeSeries;
    CXmlMappingResultsSerializer mappingWriter;
    CXmlResultsSerializer& rWriter = mapping ? mappingWriter : timeSeries;
    // Closing is part of the chain, so an error reported at that point also makes the save fail.
    return file.open() && rWriter.serialize(rDataset, file, QStringLiteral("ZNRTool v10.3.6")) && file.close();
}

// The save must run first, because the load and the pugixml parse read the file it leaves. The
// parent never builds a dataset itself, so the later children start without one in memory.
void compare(const char* pName, bool mapping, int measurements, const QString& rFolder)
{
    const QString path = rFolder + QStringLiteral("/%1.qdv.xml").arg(QLatin1String(pName));
    CDataset* pDataset = nullptr;
    const sFigure saved = inChild(
        [&]() {
            pDataset = new CDataset(1);
            fill(*pDataset, mapping, measurements);
        },
        [&]() { return save(*pDataset, path, mapping); });
    const sFigure loaded = inChild([]() {},
                                   [&]() {
                                       QFile file(path);
                                       if (!file.open(QIODevice::ReadOnly))
                                           return false;
                                       CDataset dataset(1);
                                       CXmlResultsDeserializer timeSeries;
                                       CXmlMappingResultsDeserializer mappingReader;
                                       CXmlResultsDeserializer& rReader = mapping ? mappingReader : timeSeries;
                                       // The count is checked too, so a reader that reports
                                       // success but drops measurements counts as failed.
                                       const bool ok = rReader.deserialize(&file, dataset) &&
                                                       dataset.getMeasurements()->size() == measurements;
                                       // Clearing lies inside the timed step, here and in the
                                       // in-memory build below, so both times include freeing the
                                       // measurements.
                                       dataset.clear();
                                       return ok;
                                   });
    const sFigure built = inChild([]() {},
                                  [&]() {
                                      CDataset dataset(1);
                                      fill(dataset, mapping, measurements);
                                      dataset.clear();
                                      return true;
                                  });
    const sFigure parsed = inChild([]() {},
                                   [&]() {
                                       pugi::xml_document document;
                                       // The document is destroyed before the step returns, so its
                                       // release is timed as well.
                                       return bool(document.load_file(QFile::encodeName(path).constData()));
                                   });
    std::printf("%s: %d measurements of %d probes, file %.1f MB\n", pName, measurements, kProbes,
                QFileInfo(path).size() / 1e6);
    std::printf("  save            %8.3f s  peak %+8ld KiB\n", saved.seconds, saved.peakKiB);
    std::printf("  load            %8.3f s  peak %+8ld KiB   (%.1fx time, %.1fx memory of pugixml)\n",
                loaded.seconds, loaded.peakKiB, loaded.seconds / parsed.seconds,
                double(loaded.peakKiB) / double(parsed.peakKiB));
    std::printf("  pugixml parse   %8.3f s  peak %+8ld KiB\n", parsed.seconds, parsed.peakKiB);
    std::printf("  (the same dataset built in memory, no file: %.3f s, peak %+ld KiB)\n", built.seconds,
                built.peakKiB);
    std::printf("  save / parse    %.1fx time\n", saved.seconds / parsed.seconds);
}

// One recovery write past the limit: reopen, eleven measurements, close.
void recoveryAppend(int measurements, const QString& rFolder)
{
    // The time is averaged over 50 rounds, during which the file grows by 550 measurements: from
    // 100 to 650, or from 86400 to 86950.
    constexpr int kRounds = 50;
    constexpr int kPerAppend = 11;
    const QString path = rFolder + QStringLiteral("/recovery-%1.qdv.xml").arg(measurements);
    CDataset* pDataset = nullptr;
    CResultsFile* pFile = nullptr;
    const sFigure figure = inChild(
        [&]() {
            pDataset = new CDataset(1);
            fill(*pDataset, false, measurements);
            pFile = new CResultsFile(path);
            pFile->open();
            CXmlResultsSerializer().serialize(*pDataset, *pFile, QStringLiteral("ZNRTool v10.3.6"));
            pFile->close();
        },
        [&]() {
            CXmlResultsSerializer writer;
            // Continues the series of fill: measurement n + 1 lies n seconds after the start. The
            // same object is appended every time, so building it is paid once.
            CMeasurement* pExtra = newMeasurement(measurements + 1, kProbes, kStart + 1000 * measurements, false);
            bool ok = true;
            for (int round = 0; round < kRounds; ++round)
            {
                // After a first failure the remaining calls are skipped and the step returns
                // false.
                ok = ok && pFile->reopenForAppend();
                for (int i = 0; i < kPerAppend; ++i)
                    ok = ok && writer.appendMeasurement(*pExtra, *pFile, true, kStart);
                ok = ok && pFile->close();
            }
            return ok;
        });
    // A total of 0.1 s gives 2 ms for each round; a failed run shows as -20.000.
    std::printf("recovery append of %d measurements to a file of %6d: %8.3f ms each\n", kPerAppend, measurements,
                figure.seconds * 1000 / kRounds);
}
} // namespace

int main(int argc, char** argv)
{
    // As the program does first, so that local times are converted as there.
    LocalTimeZone::readZoneFileOnce();
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QTemporaryDir scratch;
    // The settings service must not touch the settings of whoever runs this.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());
    // Both scopes are redirected before CServices is constructed, so that settings it opens in
    // this format are looked up in the scratch folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, scratch.path());
    CServices services;
    // Files in a folder given by the user remain after the run; those in the scratch folder go
    // with it when main returns.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();

    // At one measurement a second, 86400 make 24 hours; 360 mapping positions at one a minute make
    // six.
    compare("drift-24h", false, 86400, folder);
    compare("mapping-360", true, 360, folder);
    recoveryAppend(100, folder);
    // Compared with the short file above, this shows whether the cost of an append grows with the
    // length of the file.
    recoveryAppend(86400, folder);
    return 0;
}
