// Runs the QML tests of the interface's controls against the compiled-in
// resources, with the context the program gives them.
#include "gui/app/Unit.h"
#include "gui/app/Utils.h"

#include <QApplication>
#include <QDirIterator>
#include <QQmlContext>
#include <QQmlEngine>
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
} // namespace

class CQuickTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* pEngine)
    {
        qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit",
                                          QStringLiteral("Cannot create Unit object in QML."));
        QQmlContext* pContext = pEngine->rootContext();
        pContext->setContextProperty(QStringLiteral("Utils"), &m_utils);
        // No instrument and no page: the controls fall back to their own defaults.
        for (const char* pName : {"InstrumentSupervisor", "ActiveOperation", "ActivePageViewModel",
                                  "MainViewModel", "Services"})
            pContext->setContextProperty(QString::fromLatin1(pName), nullptr);
        pContext->setContextProperty(QStringLiteral("DisplayAllLog"), false);
        pContext->setContextProperty(QStringLiteral("ResourcePictures"), resourcePictures());
    }

private:
    CUtils m_utils;
};

int main(int argc, char** argv)
{
    // The chart types of later pages need a widget application.
    QApplication app(argc, argv);
    CQuickTestSetup setup;
    return quick_test_main_with_setup(argc, argv, "resources", nullptr, &setup);
}

#include "QuickTestMain.moc"
