#include "gui/app/Application.h"
#include "gui/app/Constants.h"
#include "gui/app/QuitSignals.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Before Qt starts any thread.
    CApplication::prepareProcess();

    // A QApplication, not a QGuiApplication: the chart QML types need one.
    QApplication application(argc, argv);
    // Before the start-up, which takes a while: a signal during it quits once
    // the event loop runs.
    CQuitSignals quitSignals;
    AppConstants::setApplicationDirectory(QCoreApplication::applicationDirPath());

    CApplication* pApplication = CApplication::instance();
    pApplication->connectQuitSignals(quitSignals);
    pApplication->start();
    QObject::connect(&application, &QCoreApplication::aboutToQuit, pApplication, &CApplication::onAboutToQuit);

    const int result = application.exec();
    pApplication->shutdown();
    return result;
}
