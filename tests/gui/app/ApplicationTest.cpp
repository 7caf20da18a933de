// The application object started as main starts it, in-process, against the
// simulated instruments behind our VISA library. One application per process:
// every test of this file shares the one started in SetUpTestSuite.

#include "gui/app/Application.h"

#include "gui/app/Logger.h"
#include "gui/app/Utils.h"
#include "gui/model/Instrument/GUICatalogInterfaceManager.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/viewmodel/MainViewModel.h"
#include "gui/app/ApplicationTestSupport.h"
#include "gui/support/GuiTestEnvironment.h"
#include "simulator/Simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QMetaProperty>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using ZNRTest::waitFor;
// What reached the handler Qt had before the application's: the console.
struct sConsoleLine
{
    QtMsgType type;
    QString category;
    QString text;
};
// Guards both g_console and g_consoleHook, since messages are also logged from threads other than
// the GUI thread.
std::mutex g_consoleMutex;
// Grows for the whole run and is never cleared, so a test that counts a text needs one that no
// other test logs.
std::vector<sConsoleLine> g_console;
std::function<void(const QString&)> g_consoleHook;

// Stands in for Qt's own console output. SetUpTestSuite installs it before the application exists,
// so a line recorded here has been passed on by the application's handler.
void consoleHandler(QtMsgType type, const QMessageLogContext& rContext, const QString& rText)
{
    // The hook is copied under the lock but called after it is released. A hook may log, and if
    // that message came back here while the mutex was held, the thread would wait for itself.
    std::function<void(const QString&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_consoleMutex);
        g_console.push_back({type, QString::fromLatin1(rContext.category ? rContext.category : ""), rText});
        hook = g_consoleHook;
    }
    if (hook)
        hook(rText);
}

int consoleCount(const QString& rText)
{
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    int count = 0;
    for (const sConsoleLine& rLine : g_console)
        count += rLine.text == rText ? 1 : 0;
    return count;
}

// Reads the file afresh on each call, so it shows what has reached the disk by now. A file that
// cannot be opened gives an empty list. Empty pieces, such as the one after the last newline, are
// dropped.
QStringList logLines()
{
    QFile file(CApplication::instance()->logger()->filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// Matches the end of the line, because level and time stand before the text. The " - " in front
// keeps a longer text from counting: "my own warning" is no hit for "own warning". Nor is "adapter
// dump 2" one for "adapter dump".
int fileCount(const QString& rText)
{
    int count = 0;
    for (const QString& rLine : logLines())
        count += rLine.endsWith(QStringLiteral(" - ") + rText) ? 1 : 0;
    return count;
}

// Asks the list through its model roles, as a view does. It sees only rows already added, so
// messages from another thread count only after the GUI thread has taken them in.
int listCount(const QString& rText)
{
    const CLogMessageList& rList = *CApplication::instance()->mainViewModel()->getLogMessageList();
    int count = 0;
    for (int row = 0; row < rList.rowCount(); ++row)
        count += rList.index(row).data(CLogMessageList::MessageRole).toString() == rText ? 1 : 0;
    return count;
}

void logWith(QtMsgType type, const char* pCategory, const QString& rText)
{
    // Built by hand because the category is known only at run time. The qCDebug family would also
    // drop messages whose category is switched off, while these calls send each one to the
    // handler.
    QMessageLogger logger(__FILE__, __LINE__, nullptr, pCategory);
    const QByteArray text = rText.toUtf8();
    switch (type)
    {
    case QtDebugMsg:
        // The text goes through "%s", so a percent sign in it is not taken for a format.
        logger.debug("%s", text.constData());
        break;
    case QtInfoMsg:
        logger.info("%s", text.constData());
        break;
    case QtWarningMsg:
        logger.warning("%s", text.constData());
        break;
    default:
        logger.critical("%s", text.constData());
        break;
    }
}

// The tests share one application, and with it one log file, one message list and one console
// record. They therefore use texts of their own or count from a row number taken at the start, and
// put back any setting they change.
class ApplicationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The simulator comes first, so that the instruments are there when the application begins
        // to look for them.
        s_simulator = ZNRTest::startSimulator();
        ASSERT_TRUE(s_simulator);
        ZNRTest::disableStartUpVersionCheck();

        // Installed before the application object exists, so that this is the handler the
        // application finds and passes messages on to.
        qInstallMessageHandler(&consoleHandler);
        // Both names appear in the log and settings paths that FirstStart expects, so they are set
        // before the application object is created.
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZNRTool"));
        CApplication* pApplication = CApplication::instance();
        // Connected between instance() and start(), so the first list is not missed. With no
        // context object given, the lambda runs in whichever thread emits the signal, which is
        // what makes the thread check in it meaningful.
        QObject::connect(pApplication->catalogInterface(), &CGUICatalogInterfaceManager::newInstrumentList,
                         [](const KSV::CInstrumentCatalog::tInstrumentList& rList) {
                             s_listOnGuiThread = QThread::currentThread() == qApp->thread();
                             s_lastList = rList;
                         });
        pApplication->start();
    }

    static void TearDownTestSuite()
    {
        // The order matters. The log file check still needs the logger, so it comes between
        // onAboutToQuit and shutdown. The simulator outlives the application that talks to it, and
        // the console handler is taken out last, when nothing can call it through the application
        // any more.
        CApplication* pApplication = CApplication::instance();
        pApplication->onAboutToQuit();
        // The handler is gone: a message now reaches only Qt's own handler.
        qInfo("after quit");
        EXPECT_EQ(fileCount(QStringLiteral("after quit")), 0);
        pApplication->shutdown();
        EXPECT_EQ(CPreferencesAccess::preferences(), nullptr);
        s_simulator.reset();
        qInstallMessageHandler(nullptr);
    }

    // The setting lives in the shared application. Without this, a test that leaves it on would
    // change which messages the next one finds in the list, and the DisplayAllLog value that
    // ContextPropertiesAndRegisteredTypes expects.
    void TearDown() override { CApplication::instance()->setDisplayAllLog(false); }

    static std::unique_ptr<KSV::Simulator::CSimulator> s_simulator;
    // Both values describe the latest list only, as each new one overwrites them.
    static KSV::CInstrumentCatalog::tInstrumentList s_lastList;
    static bool s_listOnGuiThread;
};
std::unique_ptr<KSV::Simulator::CSimulator> ApplicationTest::s_simulator;
KSV::CInstrumentCatalog::tInstrumentList ApplicationTest::s_lastList;
bool ApplicationTest::s_listOnGuiThread = false;

TEST_F(ApplicationTest, FirstStart)
{
    CApplication* pApplication = CApplication::instance();

    // The log lies in the per-user data folder and begins with the start line.
    const QString dataFolder = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Kestrova/ZNRTool");
    EXPECT_EQ(pApplication->logger()->filePath(), dataFolder + QStringLiteral("/ZNRTool_V10.3.6.log"));
    const QStringList lines = logLines();
    // Stops the test here if the log is empty or unreadable, as first() must not be called on an
    // empty list.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QLatin1String("[INFO] ")));
    EXPECT_TRUE(lines.first().endsWith(QLatin1String(" - Start ZNRTool application")));
    // The start ends on the instrument-selection page and tells the user so.
    EXPECT_EQ(fileCount(QStringLiteral("Select your instrument.")), 1);
    EXPECT_TRUE(QFileInfo(dataFolder + QStringLiteral("/CustomPAScripts")).isDir());
    EXPECT_EQ(pApplication->customScriptDirectory(), (dataFolder + QStringLiteral("/CustomPAScripts")).toStdString());

    // Fonts: each registered, with its debug line; the interface's family
    // name resolves to the embedded face.
    const char* const kFontLines[] = {"Load font Oxygen. ID :", "Load font Oxygen Bold. ID :",
                                      "Load font Oxygen Light. ID :", "Load font Oxygen Mono Regular. ID :"};
    // The names above stand in the order of fontIds(). Qt gives -1 for a font it could not load,
    // so any id from 0 up means success. The id is also part of the logged line: id 2 for the
    // third font gives "Load font Oxygen Light. ID : 2".
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_GE(pApplication->fontIds()[i], 0) << i;
        EXPECT_EQ(fileCount(QStringLiteral("%1 %2").arg(QLatin1String(kFontLines[i])).arg(pApplication->fontIds()[i])),
                  1)
            << kFontLines[i];
    }
    // QFontInfo tells which font was really matched, whereas QFont::family() would just repeat the
    // name asked for.
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("KSV Oxygen"))).family(), QStringLiteral("Oxygen-Sans"));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Oxygen Mono"))).family(), QStringLiteral("Oxygen Mono"));

    // The user file holds every key the program writes, written at start.
    QSettings user(ZNRTest::userSettingsDirectory() + QStringLiteral("/Kestrova/ZNRTool/ZNRToolUserSettings.ini"),
                   QSettings::IniFormat);
    // Keys come back with their group, as in "Group/Name". Only the part after the last slash is
    // kept, to be compared with bare property names.
    QStringList keys;
    for (const QString& rKey : user.allKeys())
        keys << rKey.section(QLatin1Char('/'), -1);
    const QMetaObject& rMeta = CUserPreferences::staticMetaObject;
    int properties = 0;
    // Starting at propertyOffset() leaves out inherited properties such as QObject's objectName.
    // The keys are checked against the class itself, so a property added later without being
    // written to the file fails here.
    for (int i = rMeta.propertyOffset(); i < rMeta.propertyCount(); ++i)
    {
        const QString name = QString::fromLatin1(rMeta.property(i).name());
        // Read from the file only, and the three that live only while the program runs.
        if (name == QLatin1String("DisplayAppLogDebug") || name == QLatin1String("MaintenanceModeEnabled") ||
            name == QLatin1String("PresetFcentral") || name == QLatin1String("PresetRelativeRange"))
            continue;
        ++properties;
        EXPECT_TRUE(keys.contains(name)) << name.toStdString();
    }
    // Shows that the loop really had properties to check. With none declared it would pass without
    // testing anything.
    EXPECT_GT(properties, 40);

    // The instrument list reaches the GUI thread through the adapter.
    const std::string teslameter = s_simulator->Resources().front().name;
    // The list arrives some time after start, and an early one may not hold the instrument yet.
    // The wait therefore looks into the latest list instead of stopping at the first.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& rEntry : s_lastList)
        {
            if (rEntry.resourceName == teslameter)
                return true;
        }
        return false;
    })) << teslameter;
    EXPECT_TRUE(s_listOnGuiThread);
}

TEST_F(ApplicationTest, ContextPropertiesAndRegisteredTypes)
{
    CApplication* pApplication = CApplication::instance();
    QQmlContext* pContext = pApplication->engine()->rootContext();
    EXPECT_EQ(pContext->contextProperty(QStringLiteral("Services")).value<QObject*>(), pApplication->Services());
    EXPECT_EQ(pContext->contextProperty(QStringLiteral("InstrumentSupervisor")).value<QObject*>(),
              pApplication->supervisor());
    EXPECT_NE(qobject_cast<CUtils*>(pContext->contextProperty(QStringLiteral("Utils")).value<QObject*>()), nullptr);
    const QVariant newVersion = pContext->contextProperty(QStringLiteral("NewVersion"));
    // An unknown name gives an invalid QVariant. A valid one that holds a null object thus shows
    // that the property is published but has no value yet.
    EXPECT_TRUE(newVersion.isValid());
    EXPECT_EQ(newVersion.value<QObject*>(), nullptr);
    const struct
    {
        const char* name;
        QVariant value;
    } kValues[] = {
        {"Version", QStringLiteral("10.3.6")},
        {"AppNameVersion", QStringLiteral("ZNRTool v10.3.6")},
        {"AppName", QStringLiteral("ZNRTool")},
        {"DisplayAllLog", false},
    };
    for (const auto& rValue : kValues)
        EXPECT_EQ(pContext->contextProperty(QString::fromLatin1(rValue.name)), rValue.value) << rValue.name;

    // QML sees the types by name and the published objects by their properties.
    QQmlComponent component(pApplication->engine());
    component.setData("import QtQml 2.15\n"
                      "import ZNRGUI.CUnit 1.0\n"
                      "import ZNRTool.CLogMessage 1.0\n"
                      "import ZNRGUI.Model.Instrument.InstrumentInterface 1.0\n"
                      "QtObject {\n"
                      "  property int serial: InstrumentInterface.Serial\n"
                      "  property string status: InstrumentSupervisor.Instrument.StatusString\n"
                      "  property int tesla: Unit.TESLA\n"
                      "  property int unknown: Unit.UNKNOWN\n"
                      "  property int critical: LogMessageLevel.CRITICAL\n"
                      "  property real rounded: Utils.roundToDecimalPlaces(1.25, 1)\n"
                      "  property string label: Utils.unitToText(Unit.PPM_HOUR)\n"
                      "  property string extension: Services.Preferences.SystemPreferences.HOLExtension\n"
                      "  property string title: AppNameVersion\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/test/Values.qml")));
    // With no context given, create() uses the engine's root context, which is where names such as
    // InstrumentSupervisor and Utils are found. The caller owns the object, and a null result
    // means that the errors are in errorString().
    std::unique_ptr<QObject> pValues(component.create());
    ASSERT_NE(pValues, nullptr) << component.errorString().toStdString();
    // A binding that fails leaves its property at 0 or empty. None of the values expected below is
    // that default, so a name missing in QML cannot pass unnoticed.
    EXPECT_EQ(pValues->property("serial").toInt(), 3);
    EXPECT_FALSE(pValues->property("status").toString().isEmpty());
    EXPECT_EQ(pValues->property("tesla").toInt(), 2);
    EXPECT_EQ(pValues->property("unknown").toInt(), 16);
    EXPECT_EQ(pValues->property("critical").toInt(), 3);
    // 1.25 is exact in binary and lies midway between 1.2 and 1.3. The result 1.3 shows that a tie
    // is rounded up, where rounding to the even digit would give 1.2.
    EXPECT_DOUBLE_EQ(pValues->property("rounded").toDouble(), 1.3);
    EXPECT_EQ(pValues->property("label").toString(), QStringLiteral("ppm/h"));
    EXPECT_EQ(pValues->property("extension").toString(), QStringLiteral("hol"));
    EXPECT_EQ(pValues->property("title").toString(), QStringLiteral("ZNRTool v10.3.6"));

    const struct
    {
        const char* import;
        const char* type;
        const char* refusal;
    } kRefusals[] = {
        {"ZNRGUI.CUnit", "Unit", "Cannot create Unit object in QML."},
        {"ZNRTool.CLogMessage", "LogMessageLevel", "Cannot create LogMessageLevel in QML"},
        {"ZNRGUI.Model.Instrument.InstrumentInterface", "InstrumentInterface",
         "Error: InstrumentInterface cannot be instanciated."},
    };
    for (const auto& rRefusal : kRefusals)
    {
        QQmlComponent refused(pApplication->engine());
        // The first row makes "import ZNRGUI.CUnit 1.0" followed by "Unit {}". The import itself
        // has to work, since the refusal text comes only from a type that is known but not
        // creatable.
        refused.setData(QStringLiteral("import %1 1.0\n%2 {}\n")
                            .arg(QLatin1String(rRefusal.import), QLatin1String(rRefusal.type))
                            .toUtf8(),
                        QUrl(QStringLiteral("qrc:/test/Refused.qml")));
        std::unique_ptr<QObject> pObject(refused.create());
        EXPECT_EQ(pObject, nullptr) << rRefusal.type;
        // Searched for within the whole text, because Qt puts the URL and line in front of the
        // reason.
        EXPECT_TRUE(refused.errorString().contains(QLatin1String(rRefusal.refusal)))
            << refused.errorString().toStdString();
    }
}

TEST_F(ApplicationTest, EachMessageTakesItsRoad)
{
    CApplication* pApplication = CApplication::instance();
    const char* const kAdapter = "ZNRGUI.Model.Instrument.CGUICatalogInterfaceManager";
    // Each row gives a message and the setting it is logged under, then where it must turn up: log
    // file, console, message list and status line. "qml info hidden" and "qml info shown" differ
    // only in displayAll, and only the list column changes with it.
    const struct
    {
        QtMsgType type;
        const char* category;
        const char* text;
        bool displayAll;
        bool file;
        bool console;
        bool list;
        bool statusLine;
    } kCases[] = {
        // Noise (warnings only, case-sensitive) leaves no trace anywhere.
        {QtWarningMsg, "default", "Axis: Ignored NaN value", false, false, false, false, false},
        {QtWarningMsg, "qml", "QUnifiedTimer::stopAnimationDriver called", true, false, false, false, false},
        {QtWarningMsg, "qml", "BasicTableView.qml:571: TypeError", true, false, false, false, false},
        {QtInfoMsg, "default", "Ignored NaN but an info", false, true, true, false, false},
        {QtWarningMsg, "default", "ignored nan in lower case", false, true, true, false, false},
        // The adapter's debug records are kept only with every message shown.
        {QtDebugMsg, kAdapter, "adapter dump", false, false, false, false, false},
        {QtDebugMsg, "ZNRGUI.Model.Instrument.CGUICatalogInterfaceManagerRecords", "adapter dump 2", false, false,
         false, false, false},
        {QtDebugMsg, kAdapter, "adapter dump 3", true, true, true, true, false},
        {QtInfoMsg, kAdapter, "adapter info", false, true, true, true, true},
        // The program's own messages feed the status line; others only the list.
        {QtInfoMsg, "ZNRGUI.Model.Results.CDataset", "Dataset cleared", false, true, true, true, true},
        {QtInfoMsg, "qml", "qml info hidden", false, true, true, false, false},
        {QtInfoMsg, "qml", "qml info shown", true, true, true, true, false},
        {QtWarningMsg, "ZNRGUI.CApplication", "own warning", false, true, true, true, true},
        {QtWarningMsg, "default", "foreign warning", false, true, true, false, false},
        {QtDebugMsg, "ZNRGUI.CApplication", "own debug hidden", false, true, true, false, false},
        {QtDebugMsg, "ZNRGUI.CApplication", "own debug shown", true, true, true, true, false},
        {QtCriticalMsg, "qml", "qml critical", false, true, true, true, true},
        {QtCriticalMsg, "default", "plain critical", false, true, true, true, true},
    };
    // Each text occurs in one row only, so the expected count is exactly 1 or 0 although file,
    // console and list keep growing. The checks follow the call directly, because a message logged
    // on the GUI thread is handled before the call returns.
    for (const auto& rCase : kCases)
    {
        const QString text = QString::fromLatin1(rCase.text);
        pApplication->setDisplayAllLog(rCase.displayAll);
        // Taken after the switch of setting and just before the message, so that a difference can
        // come only from the message.
        const QString statusBefore = pApplication->mainViewModel()->getLastLogMessageStr();
        logWith(rCase.type, rCase.category, text);
        EXPECT_EQ(fileCount(text), rCase.file ? 1 : 0) << rCase.text;
        EXPECT_EQ(consoleCount(text), rCase.console ? 1 : 0) << rCase.text;
        EXPECT_EQ(listCount(text), rCase.list ? 1 : 0) << rCase.text;
        if (!rCase.statusLine)
        {
            // The status text carries the time too, so equality means it was not written again,
            // not even with the same words.
            EXPECT_EQ(pApplication->mainViewModel()->getLastLogMessageStr(), statusBefore) << rCase.text;
            continue;
        }
        const CLogMessage* pLast = pApplication->mainViewModel()->getLastLogMessage();
        EXPECT_EQ(pLast->getMessage(), text);
        // The expected time is read from the message itself, not from the clock, so the comparison
        // does not depend on how long the logging took.
        EXPECT_EQ(pApplication->mainViewModel()->getLastLogMessageStr(),
                  QStringLiteral("[%1] %2 - %3\n")
                      .arg(CLogger::levelText(rCase.type), pLast->getTimestamp().toString(Qt::ISODateWithMs), text));
        // Warnings and worse show in red.
        EXPECT_EQ(pLast->getLevel() > CLogMessage::INFO, rCase.type == QtWarningMsg || rCase.type == QtCriticalMsg)
            << rCase.text;
    }
}

TEST_F(ApplicationTest, OneStatusTextTwiceSignalsOnceButListsBoth)
{
    CApplication* pApplication = CApplication::instance();
    // The status text carries the time to the millisecond: repeat until two
    // messages share one.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        // The number gives each attempt a text that differs from the status left by the one
        // before, so the first of the two messages is sure to change it.
        const QString text = QStringLiteral("twice %1").arg(attempt);
        QSignalSpy changed(pApplication->mainViewModel(), &CMainViewModel::LastLogMessageStrChanged);
        const CLogMessageList& rList = *pApplication->mainViewModel()->getLogMessageList();
        const int rows = rList.rowCount();
        qCInfo(QLoggingCategory("ZNRGUI.Test")) << text;
        qCInfo(QLoggingCategory("ZNRGUI.Test")) << text;
        // The two rows are read next, so both must be there.
        ASSERT_EQ(rList.rowCount(), rows + 2);
        // With different times the two status texts differ and two signals are right, so such an
        // attempt proves nothing and the next is tried.
        if (rList.index(rows).data(CLogMessageList::TimestampRole) !=
            rList.index(rows + 1).data(CLogMessageList::TimestampRole))
            continue;
        // The second message left the status text as it was and so gave no signal, although it
        // added a row of its own.
        EXPECT_EQ(changed.count(), 1);
        return;
    }
    FAIL() << "no two messages within one millisecond";
}

TEST_F(ApplicationTest, AnotherThreadsMessagesKeepTheirOrder)
{
    CApplication* pApplication = CApplication::instance();
    const CLogMessageList& rList = *pApplication->mainViewModel()->getLogMessageList();
    // Earlier tests have left rows in the list, so the positions below count from here.
    const int rows = rList.rowCount();
    constexpr int kMessages = 300;
    std::thread worker([] {
        QLoggingCategory category("ZNRGUI.Model.Worker");
        // Without noquote() the stream would put quotation marks around a QString, and neither the
        // file count nor the row texts would match.
        for (int i = 0; i < kMessages; ++i)
            qCInfo(category).noquote() << QStringLiteral("worker %1").arg(i);
    });
    // Joining does not run the event loop, so at this point the worker is done but the GUI thread
    // has not yet taken in its messages.
    worker.join();
    // Written to the file on the worker's thread already, shown once the GUI
    // thread runs.
    EXPECT_EQ(fileCount(QStringLiteral("worker 299")), 1);
    // A message of the GUI thread itself, logged before the worker's were
    // shown, still comes after them.
    qCInfo(QLoggingCategory("ZNRGUI.Test")) << "after the worker";
    // The 300 messages of the worker and the one of this thread make 301 new rows. A message added
    // straight to the list, ahead of the waiting ones, would land at rows instead of rows + 300
    // and fail the checks below.
    ASSERT_TRUE(waitFor([&] { return rList.rowCount() >= rows + kMessages + 1; }));
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(rList.index(rows + i).data(CLogMessageList::MessageRole).toString(), QStringLiteral("worker %1").arg(i));
    EXPECT_EQ(rList.index(rows + kMessages).data(CLogMessageList::MessageRole).toString(),
              QStringLiteral("after the worker"));
    // The status line follows the same order as the list, so the message logged last is also the
    // one it ends on.
    EXPECT_EQ(pApplication->mainViewModel()->getLastLogMessage()->getMessage(), QStringLiteral("after the worker"));
}

TEST_F(ApplicationTest, AMessageRaisedInsideTheHandlerGoesOnlyToTheConsole)
{
    // Mended: a message raised while the handler runs (a Qt warning from the
    // file writer, say) must not re-enter it under the writer's lock. Qt
    // prints such a message straight to stderr itself; the handler's own
    // guard keeps it so whoever calls in.
    {
        std::lock_guard<std::mutex> lock(g_consoleMutex);
        // Runs inside the application's handler, as that one passes the outer message on. It
        // answers to the outer text only, so the nested warning cannot set it off again.
        g_consoleHook = [](const QString& rText) {
            if (rText == QLatin1String("outer message"))
                qWarning("nested warning");
        };
    }
    qCWarning(QLoggingCategory("ZNRGUI.Test")) << "outer message";
    {
        // Taken out again at once, under the lock, because the hook is global and would otherwise
        // stay for the messages that follow.
        std::lock_guard<std::mutex> lock(g_consoleMutex);
        g_consoleHook = nullptr;
    }
    // The outer message must still take its normal way once, so the guard drops only what is
    // raised inside. The nested text is not looked for in g_console, since Qt may print it without
    // calling that handler.
    EXPECT_EQ(fileCount(QStringLiteral("outer message")), 1);
    EXPECT_EQ(listCount(QStringLiteral("outer message")), 1);
    EXPECT_EQ(fileCount(QStringLiteral("nested warning")), 0);
    EXPECT_EQ(listCount(QStringLiteral("nested warning")), 0);
}
} // namespace
