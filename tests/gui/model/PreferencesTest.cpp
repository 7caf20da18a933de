/*
 * Runs the preference classes against real INI files in a temporary folder and checks both the
 * getters and the text left on disk. SetUp points the home folder, the temporary folder and the
 * two QSettings scopes into that folder, and startUp then brings the settings up in a fixed order:
 * system file, user defaults drawn from it, user file, save. runOnce wraps this in one object
 * lifetime, so a test can look at the files after the settings are gone. Expected file contents
 * are compared through readIni, which bypasses QSettings and so shows quotes, escapes and unparsed
 * words as they stand.
 */
#include "gui/model/Preferences/Preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMetaProperty>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable failure messages.
inline void PrintTo(const QString& rText, std::ostream* pStream)
{
    *pStream << '"' << rText.toStdString() << '"';
}

namespace
{
// The slash makes the organisation two folder levels, so the file lies two folders below the
// scope's root. systemFile() builds the same path, and the file permission test has to close both
// levels.
const QString kSystemOrganisation = QStringLiteral("Kestrova/ZNRTool_V10.3.6");
const QString kSystemApplication = QStringLiteral("ZNRToolApplicationSettings");
const QString kUserOrganisation = QStringLiteral("Kestrova/ZNRTool");
const QString kUserApplication = QStringLiteral("ZNRToolUserSettings");

using tIni = QMap<QString, QString>; // "Group/Key" (or "Key" in [General]) -> raw text

// Reads an INI file as another program would see it on disk, without the
// settings cache of this process.
tIni readIni(const QString& rPath)
{
    // A file that cannot be opened gives an empty map, the same as an empty file, so the caller's
    // comparison is what fails.
    tIni entries;
    QFile file(rPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    // Keys above the first header would be stored as "/Key", because the group prefix is dropped
    // just for a group named General.
    QString group;
    QTextStream stream(&file);
    while (!stream.atEnd())
    {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
        {
            // Cuts off both brackets: "[Units]" has 7 characters, so 5 are taken from index 1,
            // giving "Units".
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // The first '=' splits the line, so a value may contain more of them. A line without one
        // gives -1 and a line with an empty key gives 0; both are skipped.
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // A repeated key overwrites the earlier entry. The value is trimmed but not unescaped or
        // unquoted, which the tests on commas rely on.
        entries.insert(group == QLatin1String("General") ? key : group + QLatin1Char('/') + key,
                       line.mid(equals + 1).trimmed());
    }
    return entries;
}

// Returns void because the ASSERT macros leave by a plain return. A failure here marks the test as
// failed, but the caller still carries on with its next line.
void writeFile(const QString& rPath, const QByteArray& rContent)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(rPath).absolutePath()));
    QFile file(rPath);
    // Truncating matters when a loop rewrites a file that an earlier run has filled with many more
    // keys.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(rContent), rContent.size());
}

// Gives the bytes unchanged, with no text translation, so contents can be compared exactly. A
// missing file gives an empty array.
QByteArray readFile(const QString& rPath)
{
    QFile file(rPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every test gets its own settings folders, documents and temporary folders.
class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(m_root.isValid());
        // These variables hold for the whole process. On Linux Qt takes the home folder from HOME,
        // and looks in XDG_CONFIG_HOME for user-dirs.dirs, which could otherwise name a different
        // Documents folder.
        qputenv("HOME", root("home").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", root("home/.config").toLocal8Bit());
        qputenv("TMPDIR", root("tmp").toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(root("tmp")));
        // setPath does not affect QSettings objects that already exist, so it has to run before a
        // test creates any preferences.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, root("system"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root("user"));
    }

    QString root(const char* pSub) const { return m_root.path() + QLatin1Char('/') + QLatin1String(pSub); }
    QString systemFile() const
    {
        return root("system") + QLatin1Char('/') + kSystemOrganisation + QLatin1Char('/') + kSystemApplication +
               QStringLiteral(".ini");
    }
    QString userFile() const
    {
        return root("user") + QLatin1Char('/') + kUserOrganisation + QLatin1Char('/') + kUserApplication +
               QStringLiteral(".ini");
    }
    // Follows from the HOME set in SetUp; recoveryPath() follows from TMPDIR in the same way.
    QString documentsExportPath() const { return root("home") + QStringLiteral("/Documents/ZNRTool/Measurements"); }
    QString recoveryPath() const { return root("tmp") + QStringLiteral("/ZNRTool/recovery"); }

    // The order in which the program brings up its settings at start.
    static void startUp(CPreferences& rPreferences)
    {
        // Both objects are borrowed from rPreferences, so the references are good for as long as
        // it lives.
        CSystemPreferences& rSystem = *rPreferences.getSystemPreferences();
        CUserPreferences& rUser = *rPreferences.getUserPreferences();
        rSystem.load();
        // Needs the loaded system settings, since several user defaults are copied from them, for
        // example DefaultAveragingZNR5170 into AveragingZNR5170.
        rUser.restoreFactoryDefaults(rSystem);
        rUser.copySerialDefaults(rSystem);
        // Comes after the defaults, because a key missing from the user file keeps the value
        // already in the object. Loading first would let the defaults overwrite what the user had
        // stored.
        rUser.load();
        // Writes the merged result. The system settings get no save call here, yet the tests
        // expect their file to be filled in once runOnce returns.
        rUser.save();
    }

    // Builds, starts and destroys the settings, as one run of the program does.
    void runOnce(const std::function<void(CPreferences&)>& rCheck = {})
    {
        // A local object, so it is destroyed before runOnce returns and the files read afterwards
        // show the final state of that run.
        CPreferences preferences(kSystemOrganisation, kSystemApplication, kUserOrganisation, kUserApplication);
        startUp(preferences);
        // The default argument is an empty std::function, which tests as false; calling it would
        // throw.
        if (rCheck)
            rCheck(preferences);
    }

    QTemporaryDir m_root;
};

TEST_F(PreferencesTest, FirstStartWritesEveryKeyOfBothFiles)
{
    // Confirms that the run really starts without files, so that every value below comes from the
    // program's own defaults.
    ASSERT_FALSE(QFile::exists(systemFile()));
    ASSERT_FALSE(QFile::exists(userFile()));
    runOnce();

    // Whole maps are compared, so an extra key fails the test just as a missing or changed one
    // does. A new setting therefore needs a line here. HelpUrlBase has no group because it stands
    // in [General].
    const tIni expectedSystem = {
        {"ExternalLibrary/ExternalLibrary", ""},
        {"ExternalLibrary/ExternalLibraryTimeoutSeconds", "5"},
        {"Parameters/DefaultAveragingZNR5170", "60"},
        {"Parameters/DefaultAveragingRQ6713", "5"},
        {"Parameters/MinNormPresetRRangePpm", "1000"},
        {"Storage/DefaultLegacyExportFormatHol", "None"},
        {"Storage/DefaultRecoveryEnabled", "true"},
        {"Storage/DefaultRecoveryMaxUnsavedMeasurements", "10"},
        {"Storage/HOLExtension", "hol"},
        {"Storage/XmlExtension", "xml"},
        {"Units/MHzDecimalPlaces", "7"},
        {"Units/TeslaDecimalPlaces", "8"},
        {"Units/PpmDecimalPlaces", "3"},
        {"Units/HourDecimalPlaces", "4"},
        {"Units/MinuteDecimalPlaces", "3"},
        {"Units/SecondDecimalPlaces", "1"},
        {"Units/DHzDecimalPlaces", "0"},
        {"Units/HzDecimalPlaces", "2"},
        {"Units/DegreesDecimalPlaces", "2"},
        {"SerialCommunication/DefaultBaudrate", "9600"},
        {"SerialCommunication/DefaultSerialParity", "None"},
        {"SerialCommunication/DefaultSerialStopBits", "1"},
        {"SerialCommunication/DefaultSerialDataBits", "8"},
        {"SerialCommunication/DefaultSerialHandshake", "None"},
        {"SerialCommunication/DefaultSerialWrRdDelayMs", "10"},
        {"HelpUrlBase", "help/"},
    };
    EXPECT_EQ(readIni(systemFile()), expectedSystem);

    // Some of these values repeat the system defaults above, such as the averaging counts 60 and 5
    // and the recovery limit 10. Unset numbers are stored as the text "nan".
    const tIni expectedUser = {
        {"Parameters/Scenario", "0"},
        {"Parameters/UseProbeArray", "true"},
        {"Parameters/SelectedProbeNumber", "1"},
        {"Parameters/UseCntrWRProbe", "true"},
        {"Parameters/Target", "nan"},
        {"Parameters/EnableLimits", "true"},
        {"Parameters/ReferenceFreq", "nan"},
        {"Parameters/RelativeRefFreqLimit", "nan"},
        {"Parameters/RelativeStdDevLimit", "nan"},
        {"Parameters/Fcentral", "nan"},
        {"Parameters/RelativeRange", "nan"},
        {"Parameters/AveragingZNR5170", "60"},
        {"Parameters/AveragingRQ6713", "5"},
        {"Parameters/MinPresetRRangeZNR5170Ppm", "1000"},
        {"Parameters/MinPresetRRangeRQ6713Ppm", "500"},
        {"Parameters/StdDevMarginPpm", "100"},
        {"Parameters/DefaultPresetRRange", "1000"},
        {"Parameters/UnshimmedMagEnabled", "false"},
        {"Parameters/StepByStepMode", "false"},
        {"Parameters/StopCondition", "false"},
        {"Parameters/StopConditionIsDuration", "false"},
        {"Parameters/MeasurementDuration", "1"},
        {"Parameters/MeasurementCount", "10"},
        {"Parameters/MinimalPeriod", "0"},
        {"Parameters/SlopeCalculationSamples", "10"},
        {"Parameters/PositionsCount", "10"},
        {"Parameters/AngleIncrement", "36"},
        {"Parameters/RepeatFirstPosition", "false"},
        {"Parameters/KeepPosition", "true"},
        {"Storage/ExportPath", documentsExportPath()},
        {"Storage/LegacyExportFormatHol", "None"},
        {"Storage/DefaultUserFileName", ""},
        {"Storage/UseDefaultUserFileName", "false"},
        {"Storage/RecoveryEnabled", "true"},
        {"Storage/RecoveryPath", recoveryPath()},
        {"Storage/RecoveryMaxUnsavedMeasurements", "10"},
        {"Units/PlotUnit", "MHz"},
        {"Units/FieldUnit", "MHz"},
        {"SerialCommunication/Baudrate", "9600"},
        {"SerialCommunication/SerialParity", "None"},
        {"SerialCommunication/SerialStopBits", "1"},
        {"SerialCommunication/SerialDataBits", "8"},
        {"SerialCommunication/SerialHandshake", "None"},
        {"SerialCommunication/SerialWrRdDelayMs", "10"},
        {"Instrument/DefaultInstrument", ""},
        {"Instrument/AngularSensorEnabled", "false"},
        {"Version/CheckForNewVersion", "true"},
        {"Version/IgnoreSpecificVersion", ""},
    };
    EXPECT_EQ(readIni(userFile()), expectedUser);
    // The default export folder is created during the start, whereas the recovery folder is just
    // named in the settings.
    EXPECT_TRUE(QDir(documentsExportPath()).exists());
    EXPECT_FALSE(QDir(recoveryPath()).exists());

    // A second start reads back what the first wrote, NaN included.
    runOnce([](CPreferences& rPreferences) {
        CUserPreferences& rUser = *rPreferences.getUserPreferences();
        // NaN is unequal to itself, so EXPECT_EQ could not check this value.
        EXPECT_TRUE(std::isnan(rUser.getTarget()));
        EXPECT_EQ(rUser.getAveragingZNR5170(), 60);
        EXPECT_EQ(rUser.getPlotUnit(), CUnit::MHZ);
    });
    // Loading and saving again must leave the same texts. A value whose written form did not read
    // back to itself would show up here.
    EXPECT_EQ(readIni(userFile()), expectedUser);
}

TEST_F(PreferencesTest, EnumerationTextsAreReadAsTheirValues)
{
    // Each case gives the user file to start from, a check on the loaded object and the raw text
    // expected for one key after the save.
    const struct
    {
        const char* name;
        QByteArray user;
        std::function<void(const CUserPreferences&)> check;
        const char* key; // key of the user file checked after the save
        const char* written;
    } kCases[] = {
        {"lower-case layout",
         "[Storage]\nLegacyExportFormatHol=holv8\n",
         [](const CUserPreferences& rUser) { EXPECT_EQ(rUser.getLegacyExportFormatHol(), CUtils::KHolV8); },
         "Storage/LegacyExportFormatHol", "HolV8"},
        {"unknown layout keeps the factory default and stays in the file",
         "[Storage]\nLegacyExportFormatHol=HolV7\n",
         [](const CUserPreferences& rUser) { EXPECT_EQ(rUser.getLegacyExportFormatHol(), CUtils::KHolV9); },
         "Storage/LegacyExportFormatHol", "HolV7"},
        {"tesla plot unit",
         "[Units]\nPlotUnit=T\n",
         [](const CUserPreferences& rUser) { EXPECT_EQ(rUser.getPlotUnit(), CUnit::TESLA); },
         "Units/PlotUnit", "T"},
        {"unknown plot unit is written back empty",
         "[Units]\nPlotUnit=s\n",
         [](const CUserPreferences& rUser) { EXPECT_EQ(rUser.getPlotUnit(), CUnit::UNKNOWN); },
         "Units/PlotUnit", ""},
        {"serial texts",
         "[SerialCommunication]\nSerialParity=ODD\nSerialStopBits=2\nSerialDataBits=7\nSerialHandshake=hardware\n",
         [](const CUserPreferences& rUser) {
             EXPECT_EQ(rUser.getSerialParity(), 1);
             // The text "2" reads back as 1, so the getter does not return the number of stop
             // bits. Data bits do match their text: "7" gives 7.
             EXPECT_EQ(rUser.getSerialStopBits(), 1);
             EXPECT_EQ(rUser.getSerialDataBits(), 7);
             EXPECT_EQ(rUser.getSerialHandshake(), 2);
         },
         "SerialCommunication/SerialHandshake", "Hardware"},
        {"unknown serial texts keep the system defaults",
         "[SerialCommunication]\nSerialParity=Mark\nSerialStopBits=one\nSerialDataBits=six\n",
         [](const CUserPreferences& rUser) {
             // The system file written below holds Even, 2 and 7, which load as 2, 1 and 7. The
             // three unknown texts must leave exactly these copied defaults in place.
             EXPECT_EQ(rUser.getSerialParity(), 2);
             EXPECT_EQ(rUser.getSerialStopBits(), 1);
             EXPECT_EQ(rUser.getSerialDataBits(), 7);
         },
         "SerialCommunication/SerialParity", "Mark"},
        {"missing keys keep the factory and serial defaults",
         "[Storage]\nRecoveryEnabled=true\n",
         [](const CUserPreferences& rUser) {
             // The user file names one unrelated key, so 25 and 19200 can have come just from the
             // system file, by way of restoreFactoryDefaults and copySerialDefaults.
             EXPECT_EQ(rUser.getRecoveryMaxUnsavedMeasurements(), 25);
             EXPECT_EQ(rUser.getSerialStopBits(), 1);
             EXPECT_EQ(rUser.getBaudrate(), 19200);
         },
         "Storage/RecoveryMaxUnsavedMeasurements", "25"},
        {"a word in a number key keeps the value",
         "[Parameters]\nMeasurementCount=many\nAngleIncrement=wide\n",
         [](const CUserPreferences& rUser) {
             // Neither word parses as a number, so both settings stay at the values the first
             // start writes, 10 and 36.
             EXPECT_EQ(rUser.getMeasurementCount(), 10);
             EXPECT_EQ(rUser.getAngleIncrement(), 36.0);
         },
         "Parameters/MeasurementCount", "many"},
        {"a decimal comma is not a number",
         "[Parameters]\nTarget=63,5\n",
         [](const CUserPreferences& rUser) { EXPECT_TRUE(std::isnan(rUser.getTarget())); },
         "Parameters/Target", "63, 5"},
    };
    // System defaults that differ from the start values, so that keeping them shows.
    const QByteArray system = "[Storage]\nDefaultLegacyExportFormatHol=HolV9\n"
                              "DefaultRecoveryMaxUnsavedMeasurements=25\n"
                              "[SerialCommunication]\nDefaultBaudrate=19200\nDefaultSerialParity=Even\n"
                              "DefaultSerialStopBits=2\nDefaultSerialDataBits=7\n";
    for (const auto& rCase : kCases)
    {
        SCOPED_TRACE(rCase.name);
        // The run of the previous case saved a full set of keys. Without fresh files those saved
        // keys would stand in for the ones a case leaves out.
        QFile::remove(userFile());
        writeFile(systemFile(), system);
        writeFile(userFile(), rCase.user);
        runOnce([&](CPreferences& rPreferences) { rCase.check(*rPreferences.getUserPreferences()); });
        // The "<absent>" fallback tells a missing key from an empty value, which the unknown plot
        // unit case needs because it expects "". In the last case 63,5 comes back as "63, 5":
        // QSettings reads the unquoted comma as a two-item list and writes the items joined by a
        // comma and a space.
        EXPECT_EQ(readIni(userFile()).value(QLatin1String(rCase.key), QStringLiteral("<absent>")),
                  QLatin1String(rCase.written));
    }
}

TEST_F(PreferencesTest, SystemSettingsAreReadFromTheSystemFile)
{
    // Mixes a known text in other letter case, an unknown text, plain values and left-out keys, so
    // that one load goes through each of these paths.
    writeFile(systemFile(), "[Storage]\nDefaultLegacyExportFormatHol=hol5107\nHOLExtension=txt\n"
                            "[Units]\nTeslaDecimalPlaces=9\n"
                            "[SerialCommunication]\nDefaultSerialHandshake=Software\nDefaultSerialParity=Mark\n"
                            "[General]\nHelpUrlBase=https://help.example/\n");
    runOnce([](CPreferences& rPreferences) {
        const CSystemPreferences& rSystem = *rPreferences.getSystemPreferences();
        EXPECT_EQ(rSystem.getDefaultLegacyExportFormatHol(), CUtils::KHol5107);
        EXPECT_EQ(rSystem.getHOLExtension(), QStringLiteral("txt"));
        EXPECT_EQ(rSystem.getTeslaDecimalPlaces(), 9);
        EXPECT_EQ(rSystem.getDefaultSerialHandshake(), 1);
        // "Mark" is not a known parity, so the start value None, which is 0, remains. The file
        // still keeps the word, as checked below.
        EXPECT_EQ(rSystem.getDefaultSerialParity(), 0);
        // This key is not in the file, so the built-in 10 holds; the last checks expect it to have
        // been added to the file.
        EXPECT_EQ(rSystem.getDefaultRecoveryMaxUnsavedMeasurements(), 10);
        EXPECT_EQ(rSystem.getHelpUrlBase(), QStringLiteral("https://help.example/"));
    });
    const tIni written = readIni(systemFile());
    // A recognised text is written back in its standard spelling, so "hol5107" becomes "Hol5107".
    EXPECT_EQ(written.value("Storage/DefaultLegacyExportFormatHol"), QStringLiteral("Hol5107"));
    EXPECT_EQ(written.value("SerialCommunication/DefaultSerialParity"), QStringLiteral("Mark"));
    EXPECT_EQ(written.value("Storage/DefaultRecoveryMaxUnsavedMeasurements"), QStringLiteral("10"));
    EXPECT_EQ(written.value("HelpUrlBase"), QStringLiteral("https://help.example/"));
}

TEST_F(PreferencesTest, BackslashLibraryPathIsNormalised)
{
    // Qt's INI files hold a backslash doubled.
    writeFile(systemFile(), "[ExternalLibrary]\nExternalLibrary=C:\\\\Program Files\\\\ZNR\\\\relay.dll\n");
    // Four backslashes in the C++ literal are two on disk, which QSettings reads as one and the
    // preferences turn into a slash. A single backslash on disk would start an escape: the one
    // before "relay.dll" would be read as a carriage return.
    runOnce([](CPreferences& rPreferences) {
        EXPECT_EQ(rPreferences.getSystemPreferences()->getExternalLibrary(),
                  QStringLiteral("C:/Program Files/ZNR/relay.dll"));
    });
    EXPECT_EQ(readIni(systemFile()).value("ExternalLibrary/ExternalLibrary"),
              QStringLiteral("C:/Program Files/ZNR/relay.dll"));

    // A path set in code is written with forward slashes too.
    CSystemPreferences system(kSystemOrganisation, kSystemApplication);
    // No load comes first, so the text written by the save can stem just from this call. The
    // literal holds one backslash.
    system.setExternalLibrary(QStringLiteral("lib\\relay.so"));
    system.save();
    EXPECT_EQ(readIni(systemFile()).value("ExternalLibrary/ExternalLibrary"), QStringLiteral("lib/relay.so"));
}

TEST_F(PreferencesTest, TextWithCommasIsReadWholeAndKept)
{
    // Qt reads an unquoted comma as a list separator; a path is one text.
    const struct
    {
        // The uneven spaces in the second case matter: splitting the text at its commas and
        // joining it with ", " would restore the first path but not that one.
        const char* name;
        QByteArray system;
        QString library;
    } kCases[] = {
        {"comma and space", "[ExternalLibrary]\nExternalLibrary=/opt/relay, x86/libZNR_IPC_DLL.so\n",
         QStringLiteral("/opt/relay, x86/libZNR_IPC_DLL.so")},
        {"spacing as written", "[ExternalLibrary]\nExternalLibrary=/opt/a,b ,  c/lib.so\n",
         QStringLiteral("/opt/a,b ,  c/lib.so")},
        {"backslashes and a comma", "[ExternalLibrary]\nExternalLibrary=C:\\\\Relay\\\\v2, x86\\\\relay.dll\n",
         QStringLiteral("C:/Relay/v2, x86/relay.dll")},
    };
    for (const auto& rCase : kCases)
    {
        SCOPED_TRACE(rCase.name);
        writeFile(systemFile(), rCase.system);
        writeFile(userFile(), "[Storage]\nDefaultUserFileName=magnet 4, north\n");
        // The system and the user settings are checked in the same run, since both must take a
        // comma as part of the text.
        runOnce([&](CPreferences& rPreferences) {
            EXPECT_EQ(rPreferences.getSystemPreferences()->getExternalLibrary(), rCase.library);
            EXPECT_EQ(rPreferences.getUserPreferences()->getDefaultUserFileName(), QStringLiteral("magnet 4, north"));
        });
        // Written back quoted, so that the next reader gets one text again.
        EXPECT_EQ(readIni(systemFile()).value("ExternalLibrary/ExternalLibrary"),
                  QLatin1Char('"') + rCase.library + QLatin1Char('"'));
        // readIni leaves the quotes in place, so the expected text has to contain them.
        EXPECT_EQ(readIni(userFile()).value("Storage/DefaultUserFileName"), QStringLiteral("\"magnet 4, north\""));
    }
}

TEST_F(PreferencesTest, ValueNotUnderstoodStaysInTheFileUntilChanged)
{
    writeFile(systemFile(), "[Units]\nMHzDecimalPlaces=seven\n");
    writeFile(userFile(), "[Parameters]\nPositionsCount=twelve\n");
    runOnce([](CPreferences& rPreferences) {
        // "seven" cannot be parsed, so the object holds its start value, which happens to be the
        // number the word means.
        EXPECT_EQ(rPreferences.getSystemPreferences()->getMHzDecimalPlaces(), 7);
        CUserPreferences& rUser = *rPreferences.getUserPreferences();
        EXPECT_EQ(rUser.getPositionsCount(), 10);
        // A save that does not change it leaves the text for a person to mend.
        rUser.setMeasurementCount(11);
        // This is the second save of the run, after the one in startUp; the unparsed text has to
        // survive both.
        rUser.save();
    });
    EXPECT_EQ(readIni(systemFile()).value("Units/MHzDecimalPlaces"), QStringLiteral("seven"));
    EXPECT_EQ(readIni(userFile()).value("Parameters/PositionsCount"), QStringLiteral("twelve"));
    // Keeping a text applies to the single key: another key in the same group is still written
    // when it changes.
    EXPECT_EQ(readIni(userFile()).value("Parameters/MeasurementCount"), QStringLiteral("11"));

    // Once the program sets a value of its own, that value is written.
    runOnce([](CPreferences& rPreferences) {
        // The file still says "twelve", so this run starts from 10 again and setting 12 is a real
        // change.
        CUserPreferences& rUser = *rPreferences.getUserPreferences();
        rUser.setPositionsCount(12);
        rUser.save();
    });
    EXPECT_EQ(readIni(userFile()).value("Parameters/PositionsCount"), QStringLiteral("12"));
}

TEST_F(PreferencesTest, AppLogDebugIsReadButNeverWritten)
{
    // Covers both starting points: without the key the getter must give false and no key may
    // appear, with it the getter must give true and the text must stay.
    for (const bool inFile : {false, true})
    {
        SCOPED_TRACE(inFile ? "AppLogDebug=true in the file" : "no AppLogDebug");
        writeFile(userFile(), inFile ? "[Log]\nAppLogDebug=true\n" : "[Parameters]\nScenario=3\n");
        runOnce([&](CPreferences& rPreferences) {
            CUserPreferences& rUser = *rPreferences.getUserPreferences();
            EXPECT_EQ(rUser.getDisplayAppLogDebug(), inFile);
            // Flips the value before saving, so that a save which did write it would show, either
            // as a new key or as "false" in place of "true".
            rUser.setDisplayAppLogDebug(!inFile);
            rUser.save();
        });
        const tIni written = readIni(userFile());
        EXPECT_EQ(written.contains("Log/AppLogDebug"), inFile);
        if (inFile)
        {
            EXPECT_EQ(written.value("Log/AppLogDebug"), QStringLiteral("true"));
        }
    }
}

// Values of every Qt property of the object, as texts (NaN compares equal to itself).
QMap<QString, QString> snapshot(const QObject& rObject)
{
    QMap<QString, QString> values;
    const QMetaObject* pMeta = rObject.metaObject();
    // Starts behind the properties that QObject itself declares, such as objectName, which are no
    // settings. Inherited properties come first in the index order.
    for (int i = QObject::staticMetaObject.propertyCount(); i < pMeta->propertyCount(); ++i)
    {
        const QMetaProperty property = pMeta->property(i);
        const QVariant value = property.read(&rObject);
        // Enumerations are stored as their numbers, so the expected tables say "1" for MHZ and for
        // HolV9.
        values.insert(QLatin1String(property.name()),
                      property.isEnumType() ? QString::number(value.toInt()) : value.toString());
    }
    return values;
}

// Gives every property a value that no default has.
void setAllToNonDefaults(QObject& rObject)
{
    const QMetaObject* pMeta = rObject.metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < pMeta->propertyCount(); ++i)
    {
        const QMetaProperty property = pMeta->property(i);
        // The value is chosen by property type. With just two choices for a boolean, false is
        // taken, which makes a default of true visible, as for RecoveryEnabled and
        // CheckForNewVersion.
        QVariant value;
        if (property.isEnumType())
            value = 2; // TESLA, HolV8
        else if (property.userType() == QMetaType::Bool)
            value = false;
        else if (property.userType() == QMetaType::Int)
            value = 4242;
        else if (property.userType() == QMetaType::Double)
            value = 12.5;
        else
            value = QStringLiteral("before");
        // write() gives false for a property that cannot be written, and the message then names
        // it. The ASSERT leaves this helper early, so the properties after it stay unset.
        ASSERT_TRUE(property.write(&rObject, value)) << property.name();
    }
}

TEST_F(PreferencesTest, DefaultsTouchExactlyTheirKeys)
{
    // The numbers differ from the built-in defaults (61 against 60, 7 against 10), so a default
    // that ignored the system file would be noticed.
    writeFile(systemFile(), "[Storage]\nDefaultLegacyExportFormatHol=HolV9\nDefaultRecoveryEnabled=true\n"
                            "DefaultRecoveryMaxUnsavedMeasurements=7\n"
                            "[Parameters]\nDefaultAveragingZNR5170=61\nDefaultAveragingRQ6713=6\n"
                            "[SerialCommunication]\nDefaultBaudrate=38400\nDefaultSerialParity=Odd\n"
                            "DefaultSerialStopBits=2\nDefaultSerialDataBits=7\nDefaultSerialHandshake=Software\n"
                            "DefaultSerialWrRdDelayMs=20\n");
    // changes is the complete list of properties that apply may alter. A property touched by
    // mistake fails the case just as one left out does.
    const struct
    {
        const char* name;
        std::function<void(CUserPreferences&, const CSystemPreferences&)> apply;
        QMap<QString, QString> changes;
    } kCases[] = {
        {"factory defaults",
         [](CUserPreferences& rUser, const CSystemPreferences& rSystem) { rUser.restoreFactoryDefaults(rSystem); },
         {{"LegacyExportFormatHol", "1"},
          {"RecoveryEnabled", "true"},
          {"RecoveryMaxUnsavedMeasurements", "7"},
          {"ExportPath", documentsExportPath()},
          {"RecoveryPath", recoveryPath()},
          {"AveragingZNR5170", "61"},
          {"AveragingRQ6713", "6"},
          {"PlotUnit", "1"},
          {"FieldUnit", "1"},
          {"CheckForNewVersion", "true"},
          {"IgnoreSpecificVersion", ""}}},
        {"serial defaults",
         [](CUserPreferences& rUser, const CSystemPreferences& rSystem) { rUser.copySerialDefaults(rSystem); },
         {{"Baudrate", "38400"},
          {"SerialParity", "1"},
          {"SerialStopBits", "1"},
          {"SerialDataBits", "7"},
          {"SerialHandshake", "1"},
          {"SerialWrRdDelayMs", "20"}}},
    };
    for (const auto& rCase : kCases)
    {
        SCOPED_TRACE(rCase.name);
        // Both objects are new for each case and the user file is not loaded, so nothing carries
        // over from the case before.
        CSystemPreferences system(kSystemOrganisation, kSystemApplication);
        system.load();
        CUserPreferences user(kUserOrganisation, kUserApplication);
        setAllToNonDefaults(user);
        // Must be taken after setAllToNonDefaults and before apply, as the difference is measured
        // from here.
        const QMap<QString, QString> before = snapshot(user);
        rCase.apply(user, system);
        QMap<QString, QString> changed;
        const QMap<QString, QString> after = snapshot(user);
        // Both snapshots come from the same class and have the same names, so walking one of them
        // finds every difference.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
        {
            if (before.value(it.key()) != it.value())
                changed.insert(it.key(), it.value());
        }
        EXPECT_EQ(changed, rCase.changes);
    }
    // No user settings were loaded or saved here, so the folder has to exist without either call.
    EXPECT_TRUE(QDir(documentsExportPath()).exists());
}

TEST_F(PreferencesTest, WritesSignalOnlyOnChange)
{
    // Nothing is loaded, so the object starts with the values from its constructor: a NaN target,
    // an empty export path and MHZ as plot unit.
    CUserPreferences user(kUserOrganisation, kUserApplication);
    int targetSignals = 0;
    int pathSignals = 0;
    int unitSignals = 0;
    // A connection to a plain lambda calls it directly, so the counters are up to date when a
    // setter returns and no event loop is needed.
    QObject::connect(&user, &CUserPreferences::TargetChanged, [&] { ++targetSignals; });
    QObject::connect(&user, &CUserPreferences::ExportPathChanged, [&] { ++pathSignals; });
    QObject::connect(&user, &CUserPreferences::PlotUnitChanged, [&] { ++unitSignals; });

    // Of the four calls, NaN over NaN, 63.5 over NaN and NaN over 63.5 signal, and the repeated
    // 63.5 does not, which makes 3.
    user.setTarget(qQNaN()); // NaN never equals the stored NaN
    user.setTarget(63.5);
    user.setTarget(63.5);
    user.setTarget(qQNaN());
    EXPECT_EQ(targetSignals, 3);

    // A null QString equals the empty start value, so the first call is no change; the first
    // "/data" signals and its repeat does not.
    user.setExportPath(QString());
    user.setExportPath(QStringLiteral("/data"));
    user.setExportPath(QStringLiteral("/data"));
    EXPECT_EQ(pathSignals, 1);

    // MHZ is already set, so just the switch to TESLA counts.
    user.setPlotUnit(CUnit::MHZ);
    user.setPlotUnit(CUnit::TESLA);
    EXPECT_EQ(unitSignals, 1);
}

TEST_F(PreferencesTest, ReloadStorageSeesAnotherInstancesFileName)
{
    runOnce([&](CPreferences& rPreferences) {
        CUserPreferences& rUser = *rPreferences.getUserPreferences();
        // Another running instance saves: the file changes under this one's
        // feet, outside the settings cache this process keeps.
        QByteArray content = readFile(userFile());
        // QByteArray::replace does nothing when the text is not found, so these checks make sure
        // that all three edits below take effect.
        ASSERT_TRUE(content.contains("DefaultUserFileName=\n"));
        ASSERT_TRUE(content.contains("UseDefaultUserFileName=false\n"));
        ASSERT_TRUE(content.contains("MeasurementCount=10\n"));
        // The line break in the pattern keeps the first replacement away from
        // "UseDefaultUserFileName=false", which ends in the same name but has a value.
        content.replace("DefaultUserFileName=\n", "DefaultUserFileName=probe-map\n")
            .replace("UseDefaultUserFileName=false\n", "UseDefaultUserFileName=true\n")
            .replace("MeasurementCount=10\n", "MeasurementCount=99\n");
        writeFile(userFile(), content);

        rUser.reloadStorage();
        EXPECT_EQ(rUser.getDefaultUserFileName(), QStringLiteral("probe-map"));
        EXPECT_TRUE(rUser.getUseDefaultUserFileName());
        EXPECT_EQ(rUser.getMeasurementCount(), 10); // only the two storage keys are re-read
    });
}

// Runs rTest as an ordinary user, so that file permissions apply: as root, in
// a child process that gives root up. Returns the test's exit code.
int runWithoutRoot(const std::function<int()>& rTest)
{
    // An ordinary user needs no child process, so the test then runs in this one and its side
    // effects remain.
    if (geteuid() != 0)
        return rTest();
    // The child works on a copy of the memory. Counters and GoogleTest failures changed there do
    // not reach the parent; just the exit code does.
    const pid_t child = fork();
    if (child == 0)
    {
        constexpr uid_t kNobody = 65534;
        // The group has to go first: once the user id is given up, the process may no longer
        // change its group.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(100);
        // _exit ends the child without running destructors or exit handlers, so the copied fixture
        // does not delete the temporary folder that the parent still uses.
        _exit(rTest());
    }
    int status = 0;
    // A failed fork is tested first, because waitpid(-1) would wait for any child. A child ended
    // by a signal has no exit code and also gives 101.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 101;
    // An exit status carries 8 bits, so rTest must return 0 to 255 and keep clear of 100 and 101.
    return WEXITSTATUS(status);
}

// Globals, because qInstallMessageHandler takes a plain function pointer that cannot capture
// anything.
int g_systemDebugLines = 0;
int g_systemOtherLines = 0;

void countSystemMessages(QtMsgType type, const QMessageLogContext& rContext, const QString&)
{
    // Messages of other categories are dropped without being counted or printed while this handler
    // is installed. qstrcmp also accepts a null category.
    if (qstrcmp(rContext.category, "ZNRGUI.Model.Preferences.CSystemPreferences") != 0)
        return;
    // The conditional yields the chosen variable itself, so the increment reaches that counter.
    ++(type == QtDebugMsg ? g_systemDebugLines : g_systemOtherLines);
}

// The usual case for an ordinary user: nothing for the status line, one debug line.
TEST_F(PreferencesTest, UnwritableSystemFileIsReadNotWrittenAndOnlyNotedForDebugging)
{
    // 42 differs from the built-in 60, which proves that the file was read.
    const QByteArray content = "[Parameters]\nDefaultAveragingZNR5170=42\n";
    writeFile(systemFile(), content);
    const QString systemDir = QFileInfo(systemFile()).absolutePath();
    // Readable by everyone, writable by nobody but its owner (root or this user).
    ASSERT_EQ(chmod(m_root.path().toLocal8Bit().constData(), 0755), 0);
    // Without write permission on a folder, nobody but root can create, rename or delete files in
    // it, so a save by way of a temporary or lock file is blocked as well.
    for (const QString& rDir : {root("system"), root("system/Kestrova"), systemDir})
        ASSERT_EQ(chmod(rDir.toLocal8Bit().constData(), 0555), 0);
    ASSERT_EQ(chmod(systemFile().toLocal8Bit().constData(), 0444), 0);
    // Hidden files are included, so that a leftover temporary or lock file would be noticed at the
    // end.
    const QStringList filesBefore = QDir(systemDir).entryList(QDir::Files | QDir::Hidden);

    constexpr int kUnreadable = 102;
    // Reports by return code instead of EXPECT, as a failure recorded in the child process would
    // be lost.
    const int result = runWithoutRoot([&] {
        if (access(systemFile().toLocal8Bit().constData(), R_OK) != 0)
            return kUnreadable; // a temporary folder closed to other users
        qInstallMessageHandler(countSystemMessages);
        CSystemPreferences system(kSystemOrganisation, kSystemApplication);
        system.load();
        // Gives the save a changed value to write, so that it really meets the closed file.
        system.setHOLExtension(QStringLiteral("txt"));
        system.save();
        system.load();
        // Restores Qt's own handler, which matters when the test runs in this process and later
        // tests follow.
        qInstallMessageHandler(nullptr);
        if (system.getDefaultAveragingZNR5170() != 42)
            return 1;
        // One debug line is expected for two loads and a save together, so the note must not be
        // repeated. The counters are read here because a child has its own copy.
        if (g_systemDebugLines != 1 || g_systemOtherLines != 0)
            return 2;
        return 0;
    });
    // Runs before the skip and the checks, since GTEST_SKIP returns at once and the temporary
    // folder cannot be emptied while its subfolders are closed to writing.
    for (const QString& rDir : {root("system"), root("system/Kestrova"), systemDir})
        chmod(rDir.toLocal8Bit().constData(), 0755);

    if (result == kUnreadable)
        GTEST_SKIP() << "the temporary folder cannot be read by an ordinary user";
    EXPECT_EQ(result, 0) << "1: file not loaded, 2: not exactly one debug line and nothing else, "
                            "100/101: could not drop root";
    // The bytes must be the same as before, so neither the changed extension nor the missing keys
    // may have been written.
    EXPECT_EQ(readFile(systemFile()), content);
    EXPECT_EQ(QDir(systemDir).entryList(QDir::Files | QDir::Hidden), filesBefore);
}
} // namespace
