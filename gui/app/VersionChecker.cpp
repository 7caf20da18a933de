/*
 * Downloads an XML version document and turns it into signals about newer software and available
 * firmware. The constructor settles the URL; each check sends one request and collects the reply
 * in a buffer of its own, under a size cap. When the reply finishes, the buffer is taken out,
 * checked and parsed, and the products are read last. Everything after the request is driven by
 * network signals, so check returns before any result exists. Failures end in the log and no
 * signal reports them.
 */
#include "gui/app/VersionChecker.h"

#include "gui/app/Constants.h"
#include "instrument-io/Exception.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTextStream>
#include <QUrl>
#include <QVersionNumber>

#include <exception>

namespace
{
using tVersionException = KSV::CException<CVersionChecker>;

// The location is the step of the reading that found the fault.
[[noreturn]] void fail(const char* pLocation, const char* pMessage)
{
    // The exception takes the message first and the location second, the reverse of this
    // function's order.
    throw tVersionException(pMessage, pLocation);
}
} // namespace

CVersionChecker::CVersionChecker(const QString& rApplicationName, const QString& rCurrentVersion,
                                 const QString& rVersionsUrlFilePath, QObject* pParent)
    : QObject(pParent),
      m_currentVersion(rCurrentVersion),
      m_applicationName(rApplicationName),
      m_versionsUrlFilePath(rVersionsUrlFilePath)
{
    QFile file(m_versionsUrlFilePath);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        QTextStream stream(&file);
        // Only the first line counts, and it is taken as it stands.
        m_documentUrl = stream.readLine();
        qDebug().noquote() << QStringLiteral("Use this URL Version path: %1").arg(m_documentUrl);
    }
    else
    {
        // The built-in URL is used only when the file cannot be opened; the content of a file that
        // opens is not judged here.
        m_documentUrl = AppConstants::kVersionDocumentUrl;
        qDebug().noquote() << QStringLiteral("Could not load VersionsURL file : %1").arg(m_versionsUrlFilePath);
        qDebug().noquote() << QStringLiteral("Use this URL path instead: %1").arg(m_documentUrl);
    }

    // This is the SSL library Qt was built against; the next line tells whether SSL can be used at
    // run time.
    qCDebug(m_logCategory).noquote() << "SSL Version : " + QSslSocket::sslLibraryBuildVersionString();
    qCDebug(m_logCategory).noquote() << (QSslSocket::supportsSsl() ? "SSL is supported by this platform. "
                                                                   : "SSL is not supported by this platform. ");
}

void CVersionChecker::check()
{
    QNetworkRequest request{QUrl(m_documentUrl)};
    // A stalled endpoint must not keep the check open for ever.
    request.setTransferTimeout(m_transferTimeoutMs);
    if (!m_pNetwork)
    {
        // Made at the first check, not at start-up: a network manager loads
        // the bearer plugins, which the window's first frame would wait for.
        m_pNetwork = new QNetworkAccessManager(this);
        // Connected once, together with the manager: connecting at each check would run
        // fileDownloaded several times for one reply.
        connect(m_pNetwork, &QNetworkAccessManager::finished, this, &CVersionChecker::fileDownloaded);
    }
    QNetworkReply* pReply = m_pNetwork->get(request);
    // Creates the empty buffer before any data is delivered; onReadyRead ignores a reply that has
    // no entry.
    m_buffers[pReply];
    connect(pReply, &QNetworkReply::readyRead, this, [this, pReply]() { onReadyRead(pReply); });
}

void CVersionChecker::onReadyRead(QNetworkReply* pReply)
{
    auto found = m_buffers.find(pReply);
    if (found == m_buffers.end() || pReply->property("znrRefused").toBool())
        return;
    // Never more than one byte past the cap is kept.
    found->second += pReply->read(kMaxDocumentSize + 1 - found->second.size());
    // With a cap of 1000 bytes and 990 held, at most 11 are read: a total of 1000 still passes,
    // while 1001 proves the document too long without fetching the rest.
    if (found->second.size() > kMaxDocumentSize)
    {
        // The mark must be set before the abort, which can emit finished at once: fileDownloaded
        // then runs inside this call, reads the mark and erases the buffer, so found must not be
        // used afterwards.
        pReply->setProperty("znrRefused", true);
        pReply->abort();
    }
}

// The general warning for a failed download or an unparsable document; callers log the particular
// cause at debug level first.
void CVersionChecker::logFailure()
{
    qCWarning(m_logCategory) << "ZNRTool version check failed. Unable to get version information from Kestrova server.";
}

void CVersionChecker::fileDownloaded(QNetworkReply* pReply)
{
    // Deletion has to wait for the event loop, because the reply is still emitting the signal that
    // led here.
    pReply->deleteLater();
    QByteArray document;
    auto found = m_buffers.find(pReply);
    if (found != m_buffers.end())
    {
        document = std::move(found->second);
        // The key is a bare pointer: an entry left behind would outlive its reply and could be met
        // again by a new reply at the same address.
        m_buffers.erase(found);
    }
    const bool refused = pReply->property("znrRefused").toBool();
    // Picks up bytes that no readyRead has delivered. An unrefused buffer holds at most the cap,
    // so the length asked for is at least 1.
    if (!refused && pReply->error() == QNetworkReply::NoError && pReply->isOpen())
        document += pReply->read(kMaxDocumentSize + 1 - document.size());

    // Tested before the network error, since an aborted reply also carries one and would be logged
    // as a failed download instead of an oversized document.
    if (refused || document.size() > kMaxDocumentSize)
    {
        qCDebug(m_logCategory) << "VersionChecker : Version document refused: longer than" << kMaxDocumentSize
                               << "bytes.";
        logFailure();
        return;
    }
    if (pReply->error() != QNetworkReply::NoError)
    {
        qCDebug(m_logCategory).noquote() << "VersionChecker : Cannot download version document. Error : " +
                                                pReply->errorString();
        logFailure();
        return;
    }
    readDocument(document);
}

// Checks the document from the outside in: well-formed XML, root element, header version, then
// products. Faults in the structure are thrown by fail and end in the handlers below, so none
// leaves the slot that Qt called.
void CVersionChecker::readDocument(const QByteArray& rDocument)
{
    QDomDocument dom;
    QString error;
    int line = 0;
    int column = 0;
    if (!dom.setContent(rDocument, &error, &line, &column))
    {
        qCDebug(m_logCategory).noquote() << "VersionChecker : Cannot parse XML file. Error : " + error << "Line"
                                         << line << "Column" << column;
        logFailure();
        return;
    }
    const QDomElement root = dom.documentElement();
    // Well-formed XML with a different root is dropped without a log line or a signal.
    if (root.tagName() != m_rootElement)
        return;
    try
    {
        const QDomElement header = root.firstChildElement(m_headerElement);
        if (header.isNull())
            fail("fileDownloaded", "Invalid Header element");
        const QDomElement version = header.firstChildElement(m_versionElement);
        if (version.isNull())
            fail("ReadHeader", "Invalid Header Version element");
        // An exact text comparison: "1.00" or a value with spaces around it is refused too.
        if (version.text() != QLatin1String("1.0"))
            fail("ReadHeader", "XML Version is different from 1.0");
        const QDomElement products = root.firstChildElement(m_productsElement);
        if (products.isNull())
            fail("fileDownloaded", "Invalid Products element");
        readProducts(products);
    }
    catch (const tVersionException& rException)
    {
        qCWarning(m_logCategory).noquote() << "VersionChecker : " + QString::fromStdString(rException.text);
    }
    catch (...)
    {
        qCWarning(m_logCategory) << "VersionChecker : Unknown exception while parsing XML file.";
    }
}

// Handles the application first, then the firmware. A fault in the firmware part comes after
// NewVersionAvailable may have been emitted and does not take it back.
void CVersionChecker::readProducts(const QDomElement& rProducts)
{
    // The application name doubles as the element name, so it must match the document's spelling
    // and case. Without that element the firmware is not looked at either.
    const QDomElement application = rProducts.firstChildElement(m_applicationName);
    if (application.isNull())
    {
        qCDebug(m_logCategory).noquote() << "VersionChecker : Could not found" << m_applicationName << "in the XML.";
        qCInfo(m_logCategory) << "Checking for software update : can not find access to update information on "
                                 "Kestrova Server.";
        return;
    }
    const QDomElement software = application.firstChildElement(m_softwareElement);
    if (software.isNull())
        fail("ReadProducts", "Missing Products Software element");

    const QVersionNumber online = QVersionNumber::fromString(software.text().trimmed());
    const QVersionNumber current = QVersionNumber::fromString(m_currentVersion);
    qCInfo(m_logCategory).noquote() << "Checking for software update: Current ZNRTool version " + current.toString() +
                                           " , Online ZNRTool version " + online.toString();
    // Compared number by number, not as text: 2.10 is newer than 2.9. When one version merely
    // continues the other, the longer one is greater, so 2.1.0 counts as newer than 2.1.
    if (QVersionNumber::compare(online, current) > 0)
        emit NewVersionAvailable(online.toString());

    const QDomElement teslameter = rProducts.firstChildElement(QStringLiteral("RQ6713"));
    if (teslameter.isNull())
    {
        qCDebug(m_logCategory) << "VersionChecker : Could not found RQ6713 in the XML.";
        qCInfo(m_logCategory) << "Checking for firmware update : can not find access to update information on "
                                 "Kestrova Server.";
        return;
    }
    const QDomElement firmware = teslameter.firstChildElement(m_firmwareElement);
    if (firmware.isNull())
        fail("ReadProducts", "Missing Products firmware element");
    // No comparison happens here: the text goes out unparsed and untrimmed, whatever firmware is
    // in use.
    emit RQ6713FwVerAvailable(firmware.text());
}
