#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <map>

class QDomElement;
class QNetworkReply;

// Asks the version document for the newest program and teslameter firmware
// versions. A newer program version and the firmware text are reported by
// signal; every failure is only logged.
class CVersionChecker : public QObject
{
    Q_OBJECT

public:
    // A version document is a few hundred bytes; a longer answer is refused.
    static constexpr qint64 kMaxDocumentSize = 1024 * 1024;
    static constexpr int kDefaultTransferTimeoutMs = 30000;

    // Reads the version-address file at once: its first line is the address
    // of the document; without the file the built-in address is used.
    CVersionChecker(const QString& rApplicationName, const QString& rCurrentVersion,
                    const QString& rVersionsUrlFilePath, QObject* pParent = nullptr);

    QString documentUrl() const { return m_documentUrl; }
    // How long one request may go without progress before it is given up.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }

public slots:
    void check();
    void fileDownloaded(QNetworkReply* pReply);

signals:
    void NewVersionAvailable(QString version);
    void RQ6713FwVerAvailable(QString fwVersion);

private:
    void onReadyRead(QNetworkReply* pReply);
    void readDocument(const QByteArray& rDocument);
    void readProducts(const QDomElement& rProducts);
    void logFailure();

    const QString m_rootElement = QStringLiteral("Root");
    const QString m_headerElement = QStringLiteral("Header");
    const QString m_versionElement = QStringLiteral("Version");
    const QString m_productsElement = QStringLiteral("Products");
    const QString m_softwareElement = QStringLiteral("Software");
    const QString m_firmwareElement = QStringLiteral("Firmware");

    QString m_currentVersion;
    QString m_applicationName;
    QString m_versionsUrlFilePath;
    QString m_documentUrl;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    QNetworkAccessManager* m_pNetwork = nullptr;
    // What each pending reply has delivered so far; answers may overlap.
    std::map<QNetworkReply*, QByteArray> m_buffers;
    QLoggingCategory m_logCategory{"ZNRGUI.Utils.CVersionChecker"};
};
