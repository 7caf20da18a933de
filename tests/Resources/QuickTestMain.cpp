// Runs the QML tests of the interface's controls against the compiled-in
// resources, with the context the program gives them.
#include "gui/app/ModalDialogs.h"
#include "gui/app/Services.h"
#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "Resources/QmlWarningLog.h"

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>


namespace
{
// Every picture among the resources, for the test that loads them all.
QStringList resourcePictures()
{
    QStringList pictures;
    QDirIterator it(QStringLiteral(":/Resources"), {QStringLiteral("*.svg"), QStringLiteral("*.png")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        pictures << QStringLiteral("qrc") + it.next();
    pictures.sort();
    return pictures;
}

// Stands in for the folder dialog: answers with the URL a test gives it.
class CFolderDialogAnswerer : public QObject
{
    Q_OBJECT

public:
    CFolderDialogAnswerer()
    {
        CModalDialogs::setFolderAnswerer([this](const QString& rTitle, const QString& rStartFolder) {
            m_lastTitle = rTitle;
            m_lastStartFolder = rStartFolder;
            return m_answer;
        });
    }
    ~CFolderDialogAnswerer() override { CModalDialogs::setFolderAnswerer(nullptr); }

    Q_INVOKABLE void answerWith(const QUrl& rFolder) { m_answer = rFolder; }
    Q_INVOKABLE QString lastTitle() const { return m_lastTitle; }
    Q_INVOKABLE QString lastStartFolder() const { return m_lastStartFolder; }

private:
    QUrl m_answer;
    QString m_lastTitle;
    QString m_lastStartFolder;
};
// A local web server that records the path of every request it gets (what a
// text made the program fetch) and answers each with one white pixel.
class CFetchRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString url READ url CONSTANT)

public:
    CFetchRecorder()
    {
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.fill(Qt::white);
        QBuffer picture(&m_picture);
        picture.open(QIODevice::WriteOnly);
        pixel.save(&picture, "PNG");
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* pSocket = m_server.nextPendingConnection())
            {
                connect(pSocket, &QTcpSocket::readyRead, pSocket, [this, pSocket] {
                    if (!pSocket->canReadLine())
                        return;
                    // "GET /path HTTP/1.1"
                    const QList<QByteArray> request = pSocket->readLine().trimmed().split(' ');
                    m_paths << QString::fromLatin1(request.value(1));
                    pSocket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                   QByteArray::number(m_picture.size()) + "\r\nConnection: close\r\n\r\n" +
                                   m_picture);
                    pSocket->disconnectFromHost();
                });
                connect(pSocket, &QTcpSocket::disconnected, pSocket, &QObject::deleteLater);
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    Q_INVOKABLE QStringList paths() const { return m_paths; }

private:
    QByteArray m_picture;
    QTcpServer m_server;
    QStringList m_paths;
};
} // namespace

class CQuickTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* pEngine)
    {
        connect(pEngine, &QQmlEngine::warnings, &m_warningLog, &CQmlWarningLog::onWarnings);
        qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit",
                                          QStringLiteral("Cannot create Unit object in QML."));
        QQmlContext* pContext = pEngine->rootContext();
        pContext->setContextProperty(QStringLiteral("Utils"), &m_utils);
        pContext->setContextProperty(QStringLiteral("Services"), &m_services);
        pContext->setContextProperty(QStringLiteral("FolderDialog"), &m_folderDialog);
        // No instrument and no page: the controls fall back to their own defaults.
        for (const char* pName : {"InstrumentSupervisor", "ActiveOperation", "ActivePageViewModel",
                                  "MainViewModel"})
            pContext->setContextProperty(QString::fromLatin1(pName), nullptr);
        pContext->setContextProperty(QStringLiteral("DisplayAllLog"), false);
        pContext->setContextProperty(QStringLiteral("ResourcePictures"), resourcePictures());
        pContext->setContextProperty(QStringLiteral("QmlWarnings"), &m_warningLog);
        pContext->setContextProperty(QStringLiteral("FetchRecorder"), &m_fetchRecorder);
    }

private:
    // The settings service gives the units their decimals (factory values:
    // nothing is loaded).
    CServices m_services;
    CUtils m_utils;
    CFolderDialogAnswerer m_folderDialog;
    CQmlWarningLog m_warningLog;
    CFetchRecorder m_fetchRecorder;
};

int main(int argc, char** argv)
{
    // The chart types of later pages need a widget application.
    QApplication app(argc, argv);
    // Nothing here writes settings; should anything try, it stays in here.
    QTemporaryDir settings;
    for (QSettings::Scope scope : {QSettings::SystemScope, QSettings::UserScope})
        QSettings::setPath(QSettings::IniFormat, scope, settings.path());
    CQuickTestSetup setup;
    return quick_test_main_with_setup(argc, argv, "resources", nullptr, &setup);
}

#include "QuickTestMain.moc"
