// The version check against the current version 10.3.6, with version
// documents read from file: addresses (and one silent local socket for the
// time-out): no request leaves the machine.

#include "gui/app/VersionChecker.h"

#include "gui/support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <mutex>
#include <vector>

namespace
{
// One captured Qt message; the type is kept beside the text so that a test can demand both the
// severity and the wording.
struct sLine
{
    QtMsgType type;
    QString text;
};
// Qt calls a message handler on whichever thread logs, so g_lines is read and written only under
// this lock.
std::mutex g_mutex;
std::vector<sLine> g_lines;
// The handler that was active before SetUp; recordLine forwards to it and TearDown puts it back.
// Null is allowed and stands for Qt's default handler.
QtMessageHandler g_previous = nullptr;

// Stores the message under the lock, then forwards it after the inner block has released the lock.
// The mutex is not recursive, so forwarding while holding it would deadlock if the previous
// handler logged something itself.
void recordLine(QtMsgType type, const QMessageLogContext& rContext, const QString& rText)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.push_back({type, rText});
    }
    if (g_previous)
        g_previous(type, rContext, rText);
}

// These texts are compared whole by count(), so a changed word or space in the checker's message
// makes the tests fail.
const QString kFailure =
    QStringLiteral("ZNRTool version check failed. Unable to get version information from Kestrova server.");
const QString kNoSoftwareInfo =
    QStringLiteral("Checking for software update : can not find access to update information on Kestrova Server.");
const QString kNoFirmwareInfo =
    QStringLiteral("Checking for firmware update : can not find access to update information on Kestrova Server.");

// Builds a complete version document. The three-string arg() substitutes in a single pass, so
// percent signs inside the products are not taken for placeholders, and both occurrences of %1 get
// the root name, which keeps the start and end tags matched.
QString document(const QString& rHeaderVersion, const QString& rProducts, const QString& rRoot = "Root")
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<%1><Header><Version>%2</Version></Header>"
                          "<Products>%3</Products></%1>\n")
        .arg(rRoot, rHeaderVersion, rProducts);
}
QString products(const QString& rSoftware, const QString& rFirmware = "RQ6713 ARM 2.10 DSP 1.4")
{
    return QStringLiteral("<ZNRTool><Software>%1</Software></ZNRTool><RQ6713><Firmware>%2</Firmware></RQ6713>")
        .arg(rSoftware, rFirmware);
}

class VersionCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QSignalSpy can record the finished signal's QNetworkReply* argument only if that type is
        // registered with the meta-type system.
        qRegisterMetaType<QNetworkReply*>();
        m_folder = ZNRTest::testRoot() + QStringLiteral("/version check");
        QDir(m_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // Held until g_previous is assigned: a message from another thread that reaches recordLine
        // meanwhile waits here before it reads g_previous.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.clear();
        g_previous = qInstallMessageHandler(&recordLine);
    }
    void TearDown() override { qInstallMessageHandler(g_previous); }

    // Replaces any earlier file of that name. The local QFile flushes and closes on return, so the
    // content is complete on disk before the caller uses the path. The check is an EXPECT because
    // an ASSERT cannot return from a function with a result.
    QString write(const QString& rName, const QByteArray& rContent)
    {
        const QString path = m_folder + QLatin1Char('/') + rName;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(rContent);
        return path;
    }
    // The address file naming the given address, and the checker reading it.
    std::unique_ptr<CVersionChecker> checkerFor(const QString& rAddress)
    {
        // The second line must have no effect: documentUrl() is later compared with the first line
        // alone.
        const QString urlFile = write(QStringLiteral("VersionsURL"), rAddress.toUtf8() + "\nignored line\n");
        return std::make_unique<CVersionChecker>(QStringLiteral("ZNRTool"), QStringLiteral("10.3.6"), urlFile);
    }
    // The file name holds a space and a '#' on purpose. fromLocalFile() encodes the '#', which
    // would otherwise start a fragment and cut the path short. Each call overwrites the same file,
    // so a check must end before the next document is written.
    QString documentAddress(const QByteArray& rContent)
    {
        return QUrl::fromLocalFile(write(QStringLiteral("Versions #1.xml"), rContent)).toString();
    }
    // One check, to its end.
    static void checkOnce(CVersionChecker& rChecker)
    {
        rChecker.check();
        // Looked up only after check(), because a fresh checker has no network manager yet. A
        // failed ASSERT here leaves checkOnce only; the calling test goes on to its own
        // expectations.
        auto* pNetwork = rChecker.findChild<QNetworkAccessManager*>();
        ASSERT_NE(pNetwork, nullptr);
        // A reply finishes in the event loop, never within get().
        QSignalSpy finished(pNetwork, &QNetworkAccessManager::finished);
        ASSERT_TRUE(finished.wait(10000));
        // Lets events still queued when the wait ends run before the caller counts signals and
        // messages.
        QCoreApplication::processEvents();
    }
    static int count(QtMsgType type, const QString& rText)
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        int n = 0;
        for (const sLine& rLine : g_lines)
            n += rLine.type == type && rLine.text == rText ? 1 : 0;
        return n;
    }
    static int countWarnings()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        int n = 0;
        for (const sLine& rLine : g_lines)
            n += rLine.type == QtWarningMsg ? 1 : 0;
        return n;
    }
    // The newest warning, found by searching backwards, or an empty string if there is none; it
    // also serves as the explanation printed by failed expectations.
    static QString lastWarning()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto it = g_lines.rbegin(); it != g_lines.rend(); ++it)
            if (it->type == QtWarningMsg)
                return it->text;
        return {};
    }
    // Compares the beginning only, since the checker's debug messages go on with details such as
    // the error text.
    static bool anyDebugStartingWith(const QString& rPrefix)
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const sLine& rLine : g_lines)
            if (rLine.type == QtDebugMsg && rLine.text.startsWith(rPrefix))
                return true;
        return false;
    }

    QString m_folder;
};

// One document and what a single check of it must produce. The signals, the warning and the two
// information messages are expected independently, so a case also states what must stay silent.
struct sDocumentCase
{
    const char* name;
    QString content;
    QString newVersion;      // empty: no report
    QString firmware;        // empty: no report
    QString warningContains; // empty: no warning
    bool noSoftwareInfo;
    bool noFirmwareInfo;
};

TEST_F(VersionCheckerTest, ReadsTheVersionDocument)
{
    // The beginning expected of each warning other than kFailure, not just of those about the
    // header.
    const QString headerWarning = QStringLiteral("VersionChecker : /!\\ Exception thrown at ");
    // Versions compare number by number: 10.3.10 is newer than 10.3.6 because 10 > 6, although as
    // text it would sort first. 10.3 has fewer parts and counts as older, so nothing is reported.
    // Firmware is reported even when the software is not newer, but not when the program's own
    // element or its Software is missing. A foreign root gives neither a signal nor a warning.
    const std::vector<sDocumentCase> cases = {
        {"newer patch", document("1.0", products("10.3.10")), "10.3.10", "RQ6713 ARM 2.10 DSP 1.4", "", false, false},
        {"newer minor", document("1.0", products("10.4")), "10.4", "RQ6713 ARM 2.10 DSP 1.4", "", false, false},
        {"same", document("1.0", products("10.3.6")), "", "RQ6713 ARM 2.10 DSP 1.4", "", false, false},
        {"shorter is older", document("1.0", products("10.3")), "", "RQ6713 ARM 2.10 DSP 1.4", "", false, false},
        {"format 1.1", document("1.1", products("10.4")), "", "", "ReadHeader:XML Version is different from 1.0",
         false, false},
        {"no header version", "<Root><Header/><Products/></Root>", "", "", "ReadHeader:Invalid Header Version element",
         false, false},
        {"no products", "<Root><Header><Version>1.0</Version></Header></Root>", "", "",
         "fileDownloaded:Invalid Products element", false, false},
        {"no software", document("1.0", "<ZNRTool/>"), "", "", "ReadProducts:Missing Products Software element", false,
         false},
        {"another root", document("1.0", products("10.4"), "Versions"), "", "", "", false, false},
        {"no program element", document("1.0", "<RQ6713><Firmware>x</Firmware></RQ6713>"), "", "", "", true, false},
        {"no teslameter element", document("1.0", "<ZNRTool><Software>10.4</Software></ZNRTool>"), "10.4", "", "",
         false, true},
        {"not XML", "this is not a version document", "", "", kFailure, false, false},
        {"empty", "", "", "", kFailure, false, false},
    };
    for (const sDocumentCase& rCase : cases)
    {
        SCOPED_TRACE(rCase.name);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // The messages of the previous case must go, as the expectations below are exact
            // counts for one check.
            g_lines.clear();
        }
        auto pChecker = checkerFor(documentAddress(rCase.content.toUtf8()));
        QSignalSpy newVersion(pChecker.get(), &CVersionChecker::NewVersionAvailable);
        QSignalSpy firmware(pChecker.get(), &CVersionChecker::RQ6713FwVerAvailable);
        checkOnce(*pChecker);

        // An ASSERT, because at(0) below would read past the end of an empty spy.
        ASSERT_EQ(newVersion.count(), rCase.newVersion.isEmpty() ? 0 : 1);
        if (!rCase.newVersion.isEmpty())
        {
            EXPECT_EQ(newVersion.at(0).at(0).toString(), rCase.newVersion);
        }
        ASSERT_EQ(firmware.count(), rCase.firmware.isEmpty() ? 0 : 1);
        if (!rCase.firmware.isEmpty())
        {
            EXPECT_EQ(firmware.at(0).at(0).toString(), rCase.firmware);
        }
        if (rCase.warningContains.isEmpty())
        {
            EXPECT_EQ(countWarnings(), 0) << lastWarning().toStdString();
        }
        else
        {
            // Exactly one warning: a parsing error must not be followed by the general failure
            // warning as well.
            EXPECT_EQ(countWarnings(), 1);
            EXPECT_TRUE(lastWarning().contains(rCase.warningContains)) << lastWarning().toStdString();
            if (rCase.warningContains != kFailure)
            {
                EXPECT_TRUE(lastWarning().startsWith(headerWarning)) << lastWarning().toStdString();
            }
        }
        EXPECT_EQ(count(QtInfoMsg, kNoSoftwareInfo), rCase.noSoftwareInfo ? 1 : 0);
        EXPECT_EQ(count(QtDebugMsg, QStringLiteral("VersionChecker : Could not found ZNRTool in the XML.")),
                  rCase.noSoftwareInfo ? 1 : 0);
        EXPECT_EQ(count(QtInfoMsg, kNoFirmwareInfo), rCase.noFirmwareInfo ? 1 : 0);
    }
}

TEST_F(VersionCheckerTest, AnswersThatCannotBeReadEndInTheFailureWarning)
{
    struct sCase
    {
        const char* name;
        QString address;
        const char* debugPrefix;
    };
    QByteArray oversized = document("1.0", products("10.4")).toUtf8();
    // A valid document padded with spaces, which XML permits after the root. Its size is the cap
    // plus the document's own length, and it offers 10.4, so a checker that read it anyway would
    // emit the signal that is expected not to come.
    oversized.append(QByteArray(CVersionChecker::kMaxDocumentSize, ' '));
    const std::vector<sCase> cases = {
        {"missing file", QUrl::fromLocalFile(m_folder + QStringLiteral("/absent.xml")).toString(),
         "VersionChecker : Cannot download version document. Error : "},
        {"over the cap", documentAddress(oversized), "VersionChecker : Version document refused"},
        {"empty address line", QString(), "VersionChecker : Cannot download version document. Error : "},
    };
    for (const sCase& rCase : cases)
    {
        SCOPED_TRACE(rCase.name);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_lines.clear();
        }
        auto pChecker = checkerFor(rCase.address);
        // With an empty first line the address stays empty; the built-in one takes over only when
        // the file cannot be loaded.
        EXPECT_EQ(pChecker->documentUrl(), rCase.address);
        QSignalSpy newVersion(pChecker.get(), &CVersionChecker::NewVersionAvailable);
        checkOnce(*pChecker);
        EXPECT_EQ(newVersion.count(), 0);
        EXPECT_EQ(count(QtWarningMsg, kFailure), 1);
        EXPECT_EQ(countWarnings(), 1);
        // The warning is the same in all three cases, so this debug message is what tells a failed
        // download from a refused document.
        EXPECT_TRUE(anyDebugStartingWith(QString::fromLatin1(rCase.debugPrefix)));
    }
}

// A local endpoint: one that never answers, and one whose error page happens
// to be a valid version document (the reply's state counts before its body).
TEST_F(VersionCheckerTest, ServerFaultsEndInTheFailureWarning)
{
    // No Content-Length is given, so the end of the body is marked by the closing of the
    // connection.
    const QByteArray errorPage = "HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/xml\r\n\r\n" +
                                 document("1.0", products("10.4")).toUtf8();
    for (const bool answers : {false, true})
    {
        SCOPED_TRACE(answers ? "error page" : "silent");
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_lines.clear();
        }
        QTcpServer server;
        // Without a port argument the system picks a free one, which serverPort() supplies for the
        // address below.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [&]() {
            QTcpSocket* pSocket = server.nextPendingConnection();
            // The connection stays open but unanswered, so only the transfer time-out can end the
            // request.
            if (!answers)
                return;
            QObject::connect(pSocket, &QTcpSocket::readyRead, pSocket, [pSocket, errorPage]() {
                // Answers once the blank line that ends the request's header has come in.
                if (pSocket->readAll().contains("\r\n\r\n"))
                {
                    pSocket->write(errorPage);
                    // Closes only after the pending bytes are written, so the whole page is
                    // delivered.
                    pSocket->disconnectFromHost();
                }
            });
        });
        auto pChecker =
            checkerFor(QStringLiteral("http://127.0.0.1:%1/versions/Versions.xml").arg(server.serverPort()));
        // In milliseconds, and far below the 10 seconds checkOnce waits, so the silent case ends
        // by the checker's time-out and not by the test's.
        pChecker->setTransferTimeout(300);
        QSignalSpy newVersion(pChecker.get(), &CVersionChecker::NewVersionAvailable);
        checkOnce(*pChecker);
        EXPECT_EQ(newVersion.count(), 0);
        EXPECT_EQ(count(QtWarningMsg, kFailure), 1);
        EXPECT_TRUE(
            anyDebugStartingWith(QStringLiteral("VersionChecker : Cannot download version document. Error : ")));
    }
}

TEST_F(VersionCheckerTest, WithoutAnAddressFileTheBuiltInAddressIsUsed)
{
    // SetUp empties the folder, so this file cannot exist.
    CVersionChecker checker(QStringLiteral("ZNRTool"), QStringLiteral("10.3.6"), m_folder + QStringLiteral("/none"));
    EXPECT_TRUE(checker.documentUrl().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(checker.documentUrl().endsWith(QStringLiteral("/versions/Versions.xml")));
    EXPECT_EQ(count(QtDebugMsg, QStringLiteral("Could not load VersionsURL file : ") + m_folder +
                                    QStringLiteral("/none")),
              1);
    // Nothing is asked until check(), and no network manager made: its bearer
    // plugins would delay the start-up.
    EXPECT_TRUE(checker.findChildren<QNetworkReply*>().isEmpty());
    EXPECT_TRUE(checker.findChildren<QNetworkAccessManager*>().isEmpty());
}
} // namespace
