/*
 * Keeps the connection page in step with the supervisor and carries the user's choices back to it.
 * The constructor builds the serial lists, connects to the signals and then does the first refresh
 * itself, since the signals report just later changes. Serial values travel as list texts: a
 * stored number is turned into its text and searched in the list, and the selected text is parsed
 * back when the settings are applied. For a serial instrument this happens right before the
 * supervisor is told to connect. The firmware hint depends on the instrument information, so that
 * is refreshed before versions are compared.
 */
#include "gui/viewmodel/ConnectionPageViewModel.h"

#include "gui/app/ModalDialogs.h"
#include "gui/app/Utils.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"

Q_LOGGING_CATEGORY(lcConnectionPageViewModel, "ZNRGUI.ViewModel.CConnectionPageViewModel")

namespace
{
using tCatalog = KSV::CInstrumentCatalog;

// The maker's pages; the box about an unsupported firmware links the first.
const QString kFirmwareDownloadsUrl = QStringLiteral("https://www.kestrova.example/downloads/firmware");
const QString kWebsiteName = QStringLiteral("www.kestrova.example");

// Every value a list may offer, in the order the lists show them.
const int kBaudrates[] = {2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};
const int kDataBits[] = {7, 8};
// Parity, stop bits and handshake are codes that are cast to the eSerial enums, not counts; this
// is why 0 appears among the stop bits.
const int kParities[] = {0, 1, 2};
const int kStopBits[] = {0, 1};
const int kHandshakes[] = {0, 1, 2};

// The texts CUtils gives for the values it accepts; a single fallback text
// (and -1 as index) when it accepts none.
template <std::size_t N>
QStringList buildList(const int (&rValues)[N], bool (*toText)(int, QString&), const QString& rFallback,
                      int& rIndex)
{
    QStringList list;
    for (int value : rValues)
    {
        QString text;
        // A refused value leaves no gap, so a list row need not equal the position in the array.
        // Were 28800 refused, 38400 would move from row 5 to row 4; lookups therefore go by text.
        if (toText(value, text))
            list.append(text);
    }
    if (list.isEmpty())
    {
        rIndex = -1;
        return {rFallback};
    }
    rIndex = 0;
    return list;
}

// Gives the baud rate conversion the int signature that buildList and l_Select take as a function
// pointer; the other conversions are passed directly.
bool baudrateToText(int baudrate, QString& rText)
{
    return CUtils::baudRateToText(baudrate, rText);
}

// The value of a list text; the fallback when it does not parse.
int parsed(bool (*toValue)(const QString&, int&), const QString& rText, int fallback)
{
    int value = fallback;
    // After a failed conversion the fallback is returned again, whatever the converter may have
    // left in value.
    return toValue(rText, value) ? value : fallback;
}

// Null when there are no preferences; callers must check, as they do for systemPreferences.
CUserPreferences* userPreferences()
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    return pPreferences ? pPreferences->getUserPreferences() : nullptr;
}

CSystemPreferences* systemPreferences()
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    return pPreferences ? pPreferences->getSystemPreferences() : nullptr;
}
} // namespace

// The supervisor, its instrument and its instrument list must exist, as they are used here without
// a null check.
CConnectionPageViewModel::CConnectionPageViewModel(CInstrumentSupervisor* pSupervisor, QObject* pParent)
    : CPageViewModel(pParent),
      m_pConnectedInstruments(new CInstrumentsList),
      m_pDefaultInstrumentsList(new CInstrumentsList),
      m_pSupervisor(pSupervisor)
{
    m_name = QStringLiteral("Connection");
    // The lists have to be filled before restoreUserSerialSettings looks up the stored values in
    // them.
    l_BuildSerialLists();
    CInstrument* pInstrument = m_pSupervisor->getInstrument();
    m_Connections[0] = connect(m_pSupervisor, &CInstrumentSupervisor::newInstrumentList, this,
                               &CConnectionPageViewModel::onNewInstrumentList);
    m_Connections[1] = connect(pInstrument, &CInstrument::newInstrumentInformation, this,
                               &CConnectionPageViewModel::onNewInstrumentInformation);
    m_Connections[2] = connect(pInstrument, &CInstrument::mainUnitFwNotSupported, this,
                               &CConnectionPageViewModel::onMainUnitFwNotSupported);
    m_Connections[3] = connect(m_pSupervisor, &CInstrumentSupervisor::updateRQ6713LastAvailableFW, this,
                               &CConnectionPageViewModel::onUpdateRQ6713LastAvailableFW);
    // Also sets the instrument information, which l_CompareFirmware needs next; with none set the
    // comparison would report no newer firmware.
    onNewInstrumentList(m_pSupervisor->getConnectedInstruments());
    l_CompareFirmware();
    restoreUserSerialSettings();
    l_SelectDefaultInstrument();
}

CConnectionPageViewModel::~CConnectionPageViewModel()
{
    // The connections are cut before the lists are deleted, so no slot can write into a list that
    // is gone. The lists were made without a parent, hence the explicit delete.
    for (const QMetaObject::Connection& rConnection : m_Connections)
        disconnect(rConnection);
    delete m_pConnectedInstruments;
    delete m_pDefaultInstrumentsList;
}

void CConnectionPageViewModel::setSerialPortSettings(const tCatalog::sZNR5170SerialPortSettings& rSettings)
{
    const tCatalog::sZNR5170SerialPortSettings& rOld = m_SerialPortSettings;
    // Compared field by field: a field added to the struct must be added here too, or a change in
    // it alone would be dropped without a signal.
    if (rOld.baudrate == rSettings.baudrate && rOld.dataBits == rSettings.dataBits &&
        rOld.parity == rSettings.parity && rOld.stopBits == rSettings.stopBits &&
        rOld.handshake == rSettings.handshake && rOld.wrRdDelayMs == rSettings.wrRdDelayMs)
        return;
    m_SerialPortSettings = rSettings;
    emit SerialPortSettingsChanged();
}

void CConnectionPageViewModel::setInstrumentInfo(CInstrumentProperties* pInfo)
{
    // Compares the pointer, not the contents, so setting the same object again emits nothing.
    if (m_pInstrumentInfo == pInfo)
        return;
    m_pInstrumentInfo = pInfo;
    emit InstrumentInfoChanged();
}

void CConnectionPageViewModel::l_BuildSerialLists()
{
    int index = 0;
    // buildList sets index through its reference, to 0 or to -1 for a fallback list. It must
    // therefore run before the index setter that follows, and index can be reused for the next
    // list.
    setBaudratesList(buildList(kBaudrates, &baudrateToText, QStringLiteral("9600"), index));
    setSelectedBaudrateIndex(index);
    setDataBitsList(buildList(kDataBits, &CUtils::dataBitsToText, QStringLiteral("8"), index));
    setSelectedDataBitsIndex(index);
    setParityList(buildList(kParities, &CUtils::parityToText, QStringLiteral("None"), index));
    setSelectedParityIndex(index);
    setStopBitsList(buildList(kStopBits, &CUtils::stopBitsToText, QStringLiteral("1"), index));
    setSelectedStopBitsIndex(index);
    setHandshakeList(buildList(kHandshakes, &CUtils::handshakeToText, QStringLiteral("None"), index));
    setSelectedHandshakeIndex(index);
}

bool CConnectionPageViewModel::l_Select(int value, tToText toText, const QStringList& rList,
                                        void (CConnectionPageViewModel::*setIndex)(const int&))
{
    // Goes from value to text to row, so it does not depend on row numbers. With all baud rates
    // accepted, 9600 is found at row 2. The setter comes as a member pointer so that one lookup
    // serves the different lists.
    QString text;
    if (!toText(value, text))
        return false;
    const int row = rList.indexOf(text);
    if (row < 0)
        return false;
    (this->*setIndex)(row);
    return true;
}

// Brings the stored preferences into the lists, the shown texts and SerialPortSettings. Nothing is
// sent to the supervisor here; setSerialSettingsToInstrument does that. Without preferences the
// selections stay as they are.
void CConnectionPageViewModel::restoreUserSerialSettings()
{
    CUserPreferences* pUser = userPreferences();
    if (!pUser)
        return;
    tCatalog::sZNR5170SerialPortSettings settings = m_SerialPortSettings;

    // One list: the user's value when the list holds it, else the first entry.
    const auto restore = [this](int value, tToText toText, bool (*toValue)(const QString&, int&), int fallback,
                                const QStringList& rList, void (CConnectionPageViewModel::*setIndex)(const int&),
                                const int& rIndex, void (CConnectionPageViewModel::*setText)(const QString&)) {
        if (!l_Select(value, toText, rList, setIndex))
        {
            (this->*setIndex)(0);
            // The value must follow what the list now shows. A stored 5 for the data bits is not
            // in kDataBits, so row 0 is selected and its parsed value is used instead of the 5.
            value = parsed(toValue, rList.value(0), fallback);
        }
        (this->*setText)(rList.value(rIndex));
        // rIndex refers to the index member itself, so the text set just before belongs to the row
        // chosen in this call, not to an earlier one.
        return value;
    };
    settings.dataBits = static_cast<tCatalog::eSerialDataBits>(
        restore(pUser->getSerialDataBits(), &CUtils::dataBitsToText, &CUtils::textToDataBits, 8, m_DataBitsList,
                &CConnectionPageViewModel::setSelectedDataBitsIndex, m_SelectedDataBitsIndex,
                &CConnectionPageViewModel::setSelectedDataBitsText));
    settings.parity = static_cast<tCatalog::eSerialParity>(
        restore(pUser->getSerialParity(), &CUtils::parityToText, &CUtils::textToParity, 0, m_ParityList,
                &CConnectionPageViewModel::setSelectedParityIndex, m_SelectedParityIndex,
                &CConnectionPageViewModel::setSelectedParityText));
    settings.stopBits = static_cast<tCatalog::eSerialStopBits>(
        restore(pUser->getSerialStopBits(), &CUtils::stopBitsToText, &CUtils::textToStopBits, 0, m_StopBitsList,
                &CConnectionPageViewModel::setSelectedStopBitsIndex, m_SelectedStopBitsIndex,
                &CConnectionPageViewModel::setSelectedStopBitsText));
    settings.handshake = static_cast<tCatalog::eSerialHandshake>(
        restore(pUser->getSerialHandshake(), &CUtils::handshakeToText, &CUtils::textToHandshake, 0, m_HandshakeList,
                &CConnectionPageViewModel::setSelectedHandshakeIndex, m_SelectedHandshakeIndex,
                &CConnectionPageViewModel::setSelectedHandshakeText));

    // The baud rate does not go through the lambda: it has no converter back from text, and its
    // text is read as a plain number.
    if (!l_Select(pUser->getBaudrate(), &baudrateToText, m_BaudratesList,
                  &CConnectionPageViewModel::setSelectedBaudrateIndex))
        setSelectedBaudrateIndex(0);
    setSelectedBaudrateText(m_BaudratesList.value(m_SelectedBaudrateIndex));
    // Reads the text set in the line above, so the order matters; a text that is no number would
    // give 0.
    settings.baudrate = m_SelectedBaudrateText.toUInt();
    setSerialPortSettings(settings);

    // The delay has its own property and no list; l_SelectedSettings puts it into the settings
    // when they are applied.
    setSerialWrRdDelayMs(pUser->getSerialWrRdDelayMs());
}

// Moves the selections and the delay to the system defaults after the user agrees. The user
// preferences and the supervisor are left alone until setSerialSettingsToInstrument is called.
void CConnectionPageViewModel::restoreFactorySerialSettings()
{
    sMessageBox box;
    box.icon = QMessageBox::Warning;
    box.text = tr("Are you sure you want to restore the factory serial settings ?");
    box.informativeText = tr("Your current serial settings will be lost.");
    box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    box.defaultButton = QMessageBox::Ok;
    // Cancel or closing the box ends here, before anything has changed.
    if (CModalDialogs::showMessageBox(box) != QMessageBox::Ok)
        return;
    CSystemPreferences* pSystem = systemPreferences();
    if (!pSystem)
        return;
    qCInfo(lcConnectionPageViewModel) << "Restoring default ZNRTool factory serial settings.";
    const auto select = [this](int value, tToText toText, const QStringList& rList,
                               void (CConnectionPageViewModel::*setIndex)(const int&), const char* pName) {
        // A default missing from its list is logged and leaves that selection as it was; the
        // remaining settings are still restored.
        if (!l_Select(value, toText, rList, setIndex))
            qCWarning(lcConnectionPageViewModel).noquote()
                << QStringLiteral("Error. Unable to set factory %1 setting in the list.").arg(QLatin1String(pName));
    };
    select(pSystem->getDefaultBaudrate(), &baudrateToText, m_BaudratesList,
           &CConnectionPageViewModel::setSelectedBaudrateIndex, "Baudrate");
    select(pSystem->getDefaultSerialDataBits(), &CUtils::dataBitsToText, m_DataBitsList,
           &CConnectionPageViewModel::setSelectedDataBitsIndex, "Data bit");
    select(pSystem->getDefaultSerialParity(), &CUtils::parityToText, m_ParityList,
           &CConnectionPageViewModel::setSelectedParityIndex, "Parity");
    select(pSystem->getDefaultSerialStopBits(), &CUtils::stopBitsToText, m_StopBitsList,
           &CConnectionPageViewModel::setSelectedStopBitsIndex, "Stop bit");
    select(pSystem->getDefaultSerialHandshake(), &CUtils::handshakeToText, m_HandshakeList,
           &CConnectionPageViewModel::setSelectedHandshakeIndex, "Handshake");
    setSerialWrRdDelayMs(pSystem->getDefaultSerialWrRdDelayMs());
}

tCatalog::sZNR5170SerialPortSettings CConnectionPageViewModel::l_SelectedSettings() const
{
    tCatalog::sZNR5170SerialPortSettings settings;
    // value() gives an empty text for an index outside the list, such as -1, and toUInt turns that
    // into 0. The other settings use their fallback when the text does not parse.
    settings.baudrate = m_BaudratesList.value(m_SelectedBaudrateIndex).toUInt();
    settings.dataBits = static_cast<tCatalog::eSerialDataBits>(
        parsed(&CUtils::textToDataBits, m_DataBitsList.value(m_SelectedDataBitsIndex), 8));
    settings.parity = static_cast<tCatalog::eSerialParity>(
        parsed(&CUtils::textToParity, m_ParityList.value(m_SelectedParityIndex), 0));
    settings.stopBits = static_cast<tCatalog::eSerialStopBits>(
        parsed(&CUtils::textToStopBits, m_StopBitsList.value(m_SelectedStopBitsIndex), 0));
    settings.handshake = static_cast<tCatalog::eSerialHandshake>(
        parsed(&CUtils::textToHandshake, m_HandshakeList.value(m_SelectedHandshakeIndex), 0));
    // Cut off at 0 before the cast, since -1 as an unsigned 32-bit number would be a delay of
    // 4294967295 ms.
    settings.wrRdDelayMs = static_cast<std::uint32_t>(qMax(0, m_SerialWrRdDelayMs));
    return settings;
}

void CConnectionPageViewModel::setSerialSettingsToInstrument()
{
    // Read once and then used for the property, the preferences and the supervisor, so all three
    // get the same values.
    const tCatalog::sZNR5170SerialPortSettings settings = l_SelectedSettings();
    setSerialPortSettings(settings);
    // Without preferences the settings are not stored, but they still reach the supervisor below.
    if (CUserPreferences* pUser = userPreferences())
    {
        pUser->setBaudrate(static_cast<int>(settings.baudrate));
        pUser->setSerialParity(static_cast<int>(settings.parity));
        pUser->setSerialDataBits(static_cast<int>(settings.dataBits));
        pUser->setSerialStopBits(static_cast<int>(settings.stopBits));
        pUser->setSerialHandshake(static_cast<int>(settings.handshake));
        pUser->setSerialWrRdDelayMs(static_cast<int>(settings.wrRdDelayMs));
        pUser->save();
    }
    // The shown texts catch up with the selected rows here; restoreFactorySerialSettings, for one,
    // moves the indices alone.
    setSelectedBaudrateText(m_BaudratesList.value(m_SelectedBaudrateIndex));
    setSelectedDataBitsText(m_DataBitsList.value(m_SelectedDataBitsIndex));
    setSelectedParityText(m_ParityList.value(m_SelectedParityIndex));
    setSelectedStopBitsText(m_StopBitsList.value(m_SelectedStopBitsIndex));
    setSelectedHandshakeText(m_HandshakeList.value(m_SelectedHandshakeIndex));
    m_pSupervisor->setZNR5170SerialPortSettings(settings);
}

void CConnectionPageViewModel::setActiveInstrument(int index)
{
    // The index counts rows of the supervisor's list, which has no blank first row, unlike the
    // list of default instruments.
    const QList<CConnectedInstrument>& rInstruments = *m_pSupervisor->getConnectedInstruments();
    if (index < 0 || index >= rInstruments.size())
    {
        qCWarning(lcConnectionPageViewModel).noquote()
            << QStringLiteral("No instrument at row %1 of the instrument list.").arg(index);
        return;
    }
    qCInfo(lcConnectionPageViewModel) << "Connecting to selected instrument.";
    // A copy, so the entry stays valid even if the supervisor's list changes during the calls
    // below.
    const CConnectedInstrument instrument = rInstruments.at(index);
    // The serial settings must be with the supervisor before it connects, or the line would be
    // opened with the previous ones.
    if (instrument.interface() == InstrumentInterface::Serial)
        setSerialSettingsToInstrument();
    m_pSupervisor->setActiveInstrument(instrument.resourceName());
}

void CConnectionPageViewModel::clearActiveInstrument()
{
    qCInfo(lcConnectionPageViewModel) << "Disconnecting active instrument.";
    m_pSupervisor->disconnectActiveInstrument();
}

void CConnectionPageViewModel::saveDefaultInstrument()
{
    const QList<CConnectedInstrument>& rInstruments = *m_pSupervisor->getConnectedInstruments();
    // Row 0 of the default list is the blank entry, so index 3 means row 2 of the supervisor's
    // list. Index 0 gives row -1 and thus an empty name, which stores no default instrument.
    const int row = m_SelectedDefaultInstrumentIndex - 1;
    const QString name = row >= 0 && row < rInstruments.size() ? rInstruments.at(row).resourceName() : QString();
    if (CUserPreferences* pUser = userPreferences())
    {
        pUser->setDefaultInstrument(name);
        pUser->save();
    }
    qCInfo(lcConnectionPageViewModel) << "Default Instrument selection saved.";
}

void CConnectionPageViewModel::onNewInstrumentList(QList<CConnectedInstrument>* pConnectedInstruments)
{
    // Both lists are rebuilt from nothing, so instruments that have gone disappear. A null
    // argument leaves the first list empty and the second with its blank entry.
    m_pConnectedInstruments->clear();
    m_pDefaultInstrumentsList->clear();
    // The blank entry stands for no default and shifts the instruments down by one row;
    // saveDefaultInstrument and l_SelectDefaultInstrument count on this shift.
    m_pDefaultInstrumentsList->addInstrument(CConnectedInstrument());
    if (pConnectedInstruments)
    {
        for (const CConnectedInstrument& rInstrument : *pConnectedInstruments)
        {
            m_pConnectedInstruments->addInstrument(rInstrument);
            m_pDefaultInstrumentsList->addInstrument(rInstrument);
        }
    }
    // These steps read the supervisor's list, not the argument, so both must hold the same
    // instruments in the same order for the rows to fit.
    l_SelectDefaultInstrument();
    l_RefreshActiveInstrument();
}

void CConnectionPageViewModel::l_SelectDefaultInstrument()
{
    const CConnectedInstrument* pDefault = m_pSupervisor->findDefaultInstrument();
    if (pDefault)
    {
        // findDefaultInstrument points into the supervisor's list.
        const QList<CConnectedInstrument>& rInstruments = *m_pSupervisor->getConnectedInstruments();
        for (int row = 0; row < rInstruments.size(); ++row)
        {
            // Compares addresses, not names. This works because the list is held by reference and
            // at() does not detach it; an entry at row 1 becomes index 2, after the blank entry.
            if (&rInstruments.at(row) == pDefault)
            {
                setSelectedDefaultInstrumentIndex(row + 1);
                return;
            }
        }
    }
    // No default, or one not found, selects the blank entry; -1 is for a list that has not been
    // filled yet.
    setSelectedDefaultInstrumentIndex(m_pDefaultInstrumentsList->rowCount() == 0 ? -1 : 0);
}

void CConnectionPageViewModel::l_RefreshActiveInstrument()
{
    // Cleared first, so no row stays marked when no resource name matches the id.
    setActiveInstrumentIndex(-1);
    CInstrumentProperties* pProperties = m_pSupervisor->getInstrument()->getInstrumentProperties();
    // A copy of the list, which the loop can walk even if a handler of the index change alters the
    // supervisor's list.
    const QList<CConnectedInstrument> instruments = *m_pSupervisor->getConnectedInstruments();
    for (int row = 0; row < instruments.size(); ++row)
        if (instruments.at(row).resourceName() == pProperties->getId())
            setActiveInstrumentIndex(row);
    // Set whether or not a row matched, so the information does not depend on the instrument being
    // in the list.
    setInstrumentInfo(pProperties);
}

void CConnectionPageViewModel::onNewInstrumentInformation(tCatalog::sInstrumentInformation,
                                                          tCatalog::sProbeArrayInformation)
{
    // The arguments are not used: the state is read from the supervisor's instrument. The refresh
    // comes first because the comparison works on the information it sets.
    l_RefreshActiveInstrument();
    l_CompareFirmware();
}

void CConnectionPageViewModel::onUpdateRQ6713LastAvailableFW()
{
    // The installed versions are unchanged here, but the versions they are compared with are new.
    l_CompareFirmware();
}

void CConnectionPageViewModel::l_CompareFirmware()
{
    // Stays false without information or for another instrument type, which also takes back a hint
    // shown for an earlier instrument.
    bool newer = false;
    const CInstrumentProperties* pInfo = m_pInstrumentInfo;
    if (pInfo && pInfo->getInstrumentType() == tCatalog::eInstrumentType::kRQ6713)
    {
        const auto below = [](quint32 major, quint32 minor, quint32 lastMajor, quint32 lastMinor) {
            // The minor number counts just when the major ones are equal: 2.9 is below 3.0 and
            // also below 2.10, as the parts are compared as numbers, while 3.0 is not below 2.9.
            return major < lastMajor || (major == lastMajor && minor < lastMinor);
        };
        const CInstrumentSupervisor& rLast = *m_pSupervisor;
        // One older part out of ARM, DSP and CPLD is enough for the hint.
        newer = below(pInfo->getRQ6713ArmFwVerMaj(), pInfo->getRQ6713ArmFwVerMin(), rLast.getLastRQ6713ArmFwVerMaj(),
                      rLast.getLastRQ6713ArmFwVerMin()) ||
                below(pInfo->getRQ6713DspFwVerMaj(), pInfo->getRQ6713DspFwVerMin(), rLast.getLastRQ6713DspFwVerMaj(),
                      rLast.getLastRQ6713DspFwVerMin()) ||
                below(pInfo->getRQ6713CpldFwVerMaj(), pInfo->getRQ6713CpldFwVerMin(),
                      rLast.getLastRQ6713CpldFwVerMaj(), rLast.getLastRQ6713CpldFwVerMin());
    }
    setNewRQ6713FwAvailable(newer);
}

void CConnectionPageViewModel::onMainUnitFwNotSupported(QString fwVersionDesc)
{
    qCInfo(lcConnectionPageViewModel) << "Disconnecting active instrument.";
    // Disconnects before the message is shown, so the page does not stay connected to the
    // unsupported unit while the user reads it.
    m_pSupervisor->disconnectActiveInstrument();
    // The informative text holds a link and is shown as rich text: the
    // instrument's own text must not be able to add markup.
    CUtils::showCriticalMessage(
        tr("RQ6713 firmware update required."),
        tr("RQ6713 firmware version ") + fwVersionDesc.toHtmlEscaped() +
            tr("is not supported by this ZNRTool release. Last firmware update is available on ") +
            QStringLiteral("<a href=\"%1\">%2</a>.").arg(kFirmwareDownloadsUrl, kWebsiteName));
}
