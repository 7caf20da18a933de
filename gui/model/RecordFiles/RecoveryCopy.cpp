/*
 * Keeps a recovery file in step with a running measurement, writing the dataset whole at first and
 * afterwards appending only what has arrived since. addMeasurement counts each result and decides
 * whether a write is due and of which kind. The count of unsaved measurements and the flag for a
 * complete file on disk link the calls: a failed write clears the flag, so the next due write
 * starts the file again from the full dataset.
 */
#include "gui/model/RecordFiles/RecoveryCopy.h"

#include "gui/app/Constants.h"
#include "gui/app/Utils.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/model/RecordFiles/PrivateDirectory.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace
{
Q_LOGGING_CATEGORY(lcRecoveryCopy, "ZNRGUI.Model.RecordFiles.CRecoveryCopy")
} // namespace

QString CRecoveryCopy::pathFor(const QString& rRecoveryPath, const QString& rOperationName, const QDateTime& rStart)
{
    // The time has whole seconds, so two starts of one operation within the same second share a
    // path. Hyphens stand in for colons, which Windows file names cannot hold.
    return rRecoveryPath + QLatin1Char('/') + rOperationName +
           rStart.toString(QStringLiteral("_yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".qdv.xml");
}

CRecoveryCopy::CRecoveryCopy(const QString& rPath) : m_file(rPath) {}

bool CRecoveryCopy::addMeasurement(CDataset& rDataset, CMeasurement& rMeasurement)
{
    // Counted before the early returns, so results that arrive while recovery is off are still
    // part of the next append. True means that no write failed, not that one took place.
    ++m_unsaved;
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    if (!pPreferences)
        return true;
    const CUserPreferences& preferences = *pPreferences->getUserPreferences();
    if (!preferences.getRecoveryEnabled() || rMeasurement.probeResults().isEmpty())
        return true;
    const bool first = rMeasurement.getIndex() == 1;
    // With a limit of 5, measurement 1 is written at once, 2 to 6 wait, and 7 makes the count 6
    // and writes all six.
    if (!first && m_unsaved <= preferences.getRecoveryMaxUnsavedMeasurements())
        return true;

    const bool written = (first || !m_wholeWritten) ? writeWhole(rDataset) : writeAppends(rDataset);
    // Tried is as good as written for the count: a folder that stays
    // unwritable is tried, and reported, once per due write only.
    m_unsaved = 0;
    if (written)
        return true;
    reportFailure();
    return false;
}

void CRecoveryCopy::reportFailure()
{
    // The box is modal and results keep arriving while it is open: their
    // failures are only logged, never stacked as more boxes over it.
    static bool s_boxShowing = false;
    if (s_boxShowing)
    {
        qCWarning(lcRecoveryCopy) << "Recovery file not written; its failure box is still open.";
        return;
    }
    s_boxShowing = true;
    CUtils::showCriticalMessage(
        QObject::tr("Failed to write recovery file"),
        QObject::tr("The results could not be saved to the recovery file. Please make sure that the directory is "
                    "writable."));
    s_boxShowing = false;
}

bool CRecoveryCopy::writeWhole(CDataset& rDataset)
{
    m_wholeWritten = false;
    QString reason;
    if (!RecordFiles::makePrivatePath(QFileInfo(m_file.path()).absolutePath(), &reason))
    {
        qCWarning(lcRecoveryCopy) << "Recovery folder refused:" << reason;
        return false;
    }
    // Kept for the later appends, so that they follow the same choice of columns as the whole file
    // they extend.
    m_withSlope = CXmlResultsSerializer::hasSlopeColumn(rDataset);
    if (!m_file.open() || !m_serializer.serialize(rDataset, m_file, AppConstants::kApplicationNameVersion) || !m_file.close())
    {
        qCWarning(lcRecoveryCopy) << "Recovery file not written:" << m_file.errorString();
        m_file.discard();
        return false;
    }
    m_wholeWritten = true;
    return true;
}

bool CRecoveryCopy::writeAppends(CDataset& rDataset)
{
    const QVector<CMeasurement*>& measurements = *rDataset.getMeasurements();
    if (!m_file.reopenForAppend())
    {
        qCWarning(lcRecoveryCopy) << "Recovery file not reopened:" << m_file.errorString();
        // Whatever happened to the file, the next write starts it again.
        m_wholeWritten = false;
        return false;
    }
    const quint64 reference = rDataset.getFirstMeasTimeStamp();
    // The unsaved measurements are the last ones of the dataset: with 7 held and 3 unsaved,
    // indices 4 to 6 are appended. A measurement must therefore be in the dataset before
    // addMeasurement is called for it.
    for (int i = std::max(0, measurements.size() - m_unsaved); i < measurements.size(); ++i)
    {
        if (!m_serializer.appendMeasurement(*measurements[i], m_file, m_withSlope, reference))
        {
            m_file.discard();
            m_wholeWritten = false;
            return false;
        }
    }
    if (!m_file.close())
    {
        qCWarning(lcRecoveryCopy) << "Recovery file not appended:" << m_file.errorString();
        m_wholeWritten = false;
        return false;
    }
    return true;
}

void CRecoveryCopy::remove()
{
    m_file.discard();
    QFile::remove(m_file.path());
    m_wholeWritten = false;
    m_unsaved = 0;
}
