#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class CDataset;
class CInstrument;
class COperation;
class CProbeParameters;
class CRangeParameters;

// What the operation pages share: the probe list they offer, the probe the
// user chose last time, the frequency limits the range box checks against,
// and the open and save steps of record files.
namespace OperationPage
{
// The instrument's probe properties, in its order; they stay the
// instrument's.
QList<QObject*> probePropertiesList(CInstrument* pInstrument);

// Position of the probe whose number is the stored SelectedProbeNumber; -1
// when the array has none.
int storedProbeIndex(CInstrument* pInstrument);

// Probe parameters from the settings, then the range limits: the array's,
// or in a single-probe run the chosen probe's. The chosen probe's limits are
// kept, so that the range box checks the window against the probe that
// measures. Then the range window from the settings.
void loadProbeAndRangeLimits(COperation& rOperation, CProbeParameters& rProbe, CRangeParameters& rRange,
                             int selectedProbeIndex, bool takeGyroRatio);

// A dataset that holds no probe array yet takes the operation's probe count
// and gyromagnetic ratio from the newly connected one.
void takeArrayWithoutPAType(COperation& rOperation, CDataset& rDataset);

// Asks before unsaved results are lost, then for a record file; the chosen
// path, empty when cancelled. Both boxes run an event loop in which a remote
// start may begin a run: then nothing is chosen, so that the load does not
// replace the new run's dataset.
QString chooseRecordFileToLoad(COperation& rOperation);
// Asks whether to stop the run in progress; true only on Ok for a run that
// is still the one that was going when asked. The box runs an event loop in
// which that run may end (its last measurement, an instrument error), and a
// later run may begin: an answer about a run that is over acts on nothing.
bool confirmStop(COperation& rOperation);
// The save dialog over the export folder, on the default record-file name of
// the dataset's probe array (or the user's fixed name); the chosen path,
// empty when cancelled.
QString chooseRecordFileToSave(COperation& rOperation, CDataset& rDataset);

// Writes the user settings file.
void saveUserSettings();
} // namespace OperationPage
