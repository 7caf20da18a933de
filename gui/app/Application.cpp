#include "gui/app/Application.h"

#include "gui/app/Constants.h"

#include <QDebug>
#include <QThread>

CApplication* CApplication::instance()
{
    static CApplication s_application;
    return &s_application;
}

CApplication::CApplication()
    : m_services(this),
      m_customScriptDirectory(AppConstants::customScriptDirectory().toStdString())
{
    qDebug() << "CApplication::CApplication() // thread " << QThread::currentThread();
}

CApplication::~CApplication() = default;
