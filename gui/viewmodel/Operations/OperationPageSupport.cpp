#include "gui/viewmodel/Operations/OperationPageSupport.h"

#include "gui/app/ModalDialogs.h"
#include "gui/app/Utils.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Instrument/InstrumentProperties.h"
#include "gui/model/Operations/Operation.h"
#include "gui/model/Parameters/ProbeParameters.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/model/Results/Dataset.h"

namespace OperationPage
{
// The list is new, but its entries are the instrument's own objects, so the caller must not delete
// them.
QList<QObject*> probePropertiesList(CInstrument* pInstrument)
{
    QList<QObject*> list;
    if (!pInstrument)
        return list;
    for (CProbeProperties* pProbe : *pInstrument->getProbeProperties())
        list.append(pProbe);
    return list;
}

int storedProbeIndex(CInstrument* pInstrument)
{
    if (!pInstrument)
        return -1;
    // The preference holds a probe number, while the pages work with places in the list. With
    // probes numbered 3, 5 and 7 and a stored 5, the result is 1; a stored 4 gives -1.
    const int stored = CPreferencesAccess::preferences()->getUserPreferences()->getSelectedProbeNumber();
    const QVector<CProbeProperties*>& rProbes = *pInstrument->getProbeProperties();
    for (int i = 0; i < rProbes.size(); ++i)
        if (rProbes[i]->getProbeNumber() == stored)
            return i;
    return -1;
}

void loadProbeAndRangeLimits(COperation& rOperation, CProbeParameters& rProbe, CRangeParameters& rRange,
                             int selectedProbeIndex, bool takeGyroRatio)
{
    CInstrument* pInstrument = rOperation.getInstrument();
    // rProbe is filled first, because getUseProbeArray is read from it below.
    rProbe.loadParmsFromProbeArray(pInstrument);
    if (takeGyroRatio && pInstrument)
        rOperation.setOperationGyroRatio(pInstrument->getInstrumentProperties()->getGyroRatio());

    // Becomes true only for a single probe, whose limits must not be replaced by
    // setFrequencyLimits afterwards.
    bool probeLimits = false;
    if (pInstrument)
    {
        const CInstrumentProperties* pProperties = pInstrument->getInstrumentProperties();
        const QVector<CProbeProperties*>& rProbes = *pInstrument->getProbeProperties();
        if (rProbe.getUseProbeArray())
        {
            rRange.setFminLimit(pProperties->getFreqMin());
            rRange.setFmaxLimit(pProperties->getFreqMax());
        }
        else if (selectedProbeIndex >= 0 && selectedProbeIndex < rProbes.size())
        {
            // The bounds check above turns away -1 and an index left from a larger array: with 4
            // probes, 3 is used, while 4 and -1 fall through to setFrequencyLimits.
            rRange.setFminLimit(rProbes[selectedProbeIndex]->getFreqMin());
            rRange.setFmaxLimit(rProbes[selectedProbeIndex]->getFreqMax());
            probeLimits = true;
        }
    }
    if (!probeLimits)
        rRange.setFrequencyLimits(pInstrument);
    // Comes last, so that the stored range is loaded with the new limits in place.
    rRange.loadParameters();
}

void takeArrayWithoutPAType(COperation& rOperation, CDataset& rDataset)
{
    CInstrument* pInstrument = rOperation.getInstrument();
    // A dataset that already has an array type keeps the operation's probe count and gyro ratio
    // unchanged, as does a null instrument.
    if (!pInstrument || rDataset.getInstrumentProperties()->getPAType() != CInstrumentProperties::eProbeArrayType::kNone)
        return;
    const CInstrumentProperties* pProperties = pInstrument->getInstrumentProperties();
    rOperation.setOperationProbesCount(pProperties->getProbesCount());
    rOperation.setOperationGyroRatio(pProperties->getGyroRatio());
}

namespace
{
const char* const kRecordFileFilter = "XML (*.xml)";
// The file kind of record files, named .qdv.xml.
const int kRecordFileKind = 1;

CUserPreferences& userPreferences()
{
    return *CPreferencesAccess::preferences()->getUserPreferences();
}

// Counts the runs an operation starts and the sessions it ends, so that a
// caller can tell whether one began or ended while it waited.
class CRunCounter
{
public:
    explicit CRunCounter(COperation& rOperation)
    {
        m_starts = QObject::connect(&rOperation, &COperation::MeasurementInProgressChanged, [this, &rOperation] {
            if (rOperation.getMeasurementInProgress())
                ++m_startCount;
        });
        m_ends = QObject::connect(&rOperation, &COperation::SessionInProgressChanged, [this, &rOperation] {
            if (!rOperation.getSessionInProgress())
                ++m_endCount;
        });
    }
    ~CRunCounter()
    {
        QObject::disconnect(m_starts);
        QObject::disconnect(m_ends);
    }
    int starts() const { return m_startCount; }
    int ends() const { return m_endCount; }

private:
    QMetaObject::Connection m_starts;
    QMetaObject::Connection m_ends;
    int m_startCount = 0;
    int m_endCount = 0;
};
} // namespace

QString chooseRecordFileToLoad(COperation& rOperation)
{
    // Made before the first dialog, since events such as a remote start can still arrive while a
    // dialog waits for the user.
    CRunCounter runs(rOperation);
    // The question is put only when there are unsaved results, and declining it ends the load
    // before a file is chosen.
    if (rOperation.hasUnsavedResults() &&
        !CUtils::askWarningOkCancel(QObject::tr("Are you sure you want to quit the current operation ?"),
                                    QObject::tr("All the mesured data will be lost")))
        return QString();
    sFileDialog dialog;
    dialog.title = QObject::tr("Open File");
    dialog.startPath = userPreferences().getExportPath();
    dialog.filter = QString::fromLatin1(kRecordFileFilter);
    const QString path = CModalDialogs::chooseFile(dialog);
    // A run that began during the dialogs wins: with one start counted, even a chosen path is
    // dropped, so that the file does not replace the dataset being measured.
    return runs.starts() == 0 ? path : QString();
}

bool confirmStop(COperation& rOperation)
{
    CRunCounter runs(rOperation);
    const bool running = rOperation.getSessionInProgress();
    return CUtils::askStopConfirmation() && running && runs.ends() == 0;
}

QString chooseRecordFileToSave(COperation& rOperation, CDataset& rDataset)
{
    CUserPreferences& rPreferences = userPreferences();
    // Copied before the preferences are reloaded, so the reload does not move the dialog's start
    // folder.
    const QString exportPath = rPreferences.getExportPath();
    const CInstrumentProperties* pProperties = rDataset.getInstrumentProperties();
    QString name = CUtils::defaultRecordFileName(static_cast<int>(pProperties->getPAType()),
                                                 pProperties->getPAModel(), pProperties->getPASerialNum(),
                                                 rOperation.getName(), kRecordFileKind);
    // Read again so that the two file-name preferences below are the stored ones and not older
    // values in memory.
    rPreferences.reloadStorage();
    // The user's name replaces the one built from the array and the operation: "run" becomes
    // "run.qdv.xml".
    if (rPreferences.getUseDefaultUserFileName())
        name = rPreferences.getDefaultUserFileName() + QStringLiteral(".qdv.xml");
    sFileDialog dialog;
    dialog.save = true;
    dialog.title = QObject::tr("Save File");
    dialog.startPath = exportPath + QLatin1Char('/') + name;
    dialog.filter = QString::fromLatin1(kRecordFileFilter);
    return CModalDialogs::chooseFile(dialog);
}

void saveUserSettings()
{
    CPreferencesAccess::preferences()->getUserPreferences()->save();
}
} // namespace OperationPage
