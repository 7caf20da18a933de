#pragma once

#include "gui/app/Services.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QtNumeric>

#include <memory>
#include <vector>

namespace ZNRTest
{
// A dataset the test fills as an operation does: measurements numbered from
// 1, one second apart from 10:11:12.345 local time, probes numbered from 1.
// A measurement added to a dataset read from a record file (whose timestamps
// count from its first measurement) follows the last one read.
struct sDatasetFixture
{
    static constexpr quint64 kStart = 1700000000000ULL;

    sDatasetFixture() : dataset(1) {}
    ~sDatasetFixture() { dataset.clear(); }

    CUserPreferences& user() { return *services.Preferences()->getUserPreferences(); }

    static QDateTime at(int hour, int minute, int second, int ms)
    {
        return QDateTime(QDate(2026, 12, 19), QTime(hour, minute, second, ms));
    }

    // Appends a measurement; returns its number (the count).
    int add(const std::vector<double>& rFrequencies, const QDateTime& rDateTime = QDateTime(),
            const std::vector<double>& rSlopes = {})
    {
        auto* pMeasurement = new CMeasurement;
        const int number = dataset.getMeasurements()->size() + 1;
        pMeasurement->setIndex(number);
        pMeasurement->setTimestamp(number == 1 ? kStart : dataset.getMeasurements()->last()->getTimestamp() + 1000ULL);
        pMeasurement->setDateTime(rDateTime.isValid() ? rDateTime : at(10, 11, 12, 345).addSecs(number - 1));
        for (std::size_t i = 0; i < rFrequencies.size(); ++i)
        {
            auto* pResult = new CProbeResult;
            pResult->setProbeNumber(static_cast<int>(i) + 1);
            pResult->setFrequency(rFrequencies[i]);
            pResult->setNbValidAcquisitions(10);
            if (i < rSlopes.size())
                pResult->setSlope(rSlopes[i]);
            pMeasurement->getProbeResults()->append(pResult);
        }
        pMeasurement->updateResultFlags(10);
        pMeasurement->updateStatistics();
        if (number == 1)
        {
            dataset.setFirstMeasTimeStamp(pMeasurement->getTimestamp());
            dataset.setFirstMeasDateTime(pMeasurement->dateTime());
        }
        dataset.getMeasurements()->append(pMeasurement);
        return number;
    }

    CServices services;
    CDataset dataset;
};

// Every structural notice of the model is checked as it happens; a fault ends the test process.
inline std::unique_ptr<QAbstractItemModelTester> checked(QAbstractItemModel* pModel)
{
    return std::make_unique<QAbstractItemModelTester>(pModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
}
} // namespace ZNRTest
