/*
 * Gives a GUI test process its private folders, settings paths and QApplication, and answers modal
 * dialogs without a user. One environment object is registered with googletest during static
 * initialisation; the path functions read its temporary folder, so they need it to be constructed
 * first. The recorders install callbacks that capture this and must be removed before the recorder
 * goes. Their destructors clear the callback instead of restoring an earlier one, so two recorders
 * of one kind should not overlap.
 */
#include "GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace
{
void* volatile s_offscreenScreen = nullptr;

class CGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Without a folder SetUp() stops here and no application is created.
        ASSERT_TRUE(m_root.isValid());
        const auto setFolder = [this](const char* pVariable, const char* pSubFolder) {
            const QString path = m_root.filePath(QString::fromLatin1(pSubFolder));
            QDir().mkpath(path);
            qputenv(pVariable, QFile::encodeName(path));
        };
        setFolder("HOME", "home");
        setFolder("XDG_CONFIG_HOME", "home/.config");
        setFolder("XDG_DATA_HOME", "home/.local/share");
        setFolder("XDG_CACHE_HOME", "home/.cache");
        setFolder("XDG_RUNTIME_DIR", "runtime");
        // The XDG standard requires the runtime folder to be accessible to its owner only.
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("etc/xdg"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("usr/share"))));
        for (QSettings::Format format : {QSettings::IniFormat, QSettings::NativeFormat})
        {
            QSettings::setPath(format, QSettings::SystemScope, ZNRTest::systemSettingsDirectory());
            QSettings::setPath(format, QSettings::UserScope, ZNRTest::userSettingsDirectory());
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Comes last because the constructor reads QT_QPA_PLATFORM and the other variables should
        // be in place before Qt looks up its paths.
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }

    void TearDown() override
    {
        // Qt 5.15's offscreen platform never frees its screen; keeping it
        // reachable leaves the leak checker to report only our own leaks.
        s_offscreenScreen = QGuiApplication::primaryScreen();
        m_application.reset();
    }

    QTemporaryDir m_root;

private:
    // QApplication keeps references to argc and argv, so they are members, declared before
    // m_application to outlive it.
    int m_argc = 1;
    char m_name[16] = "znr-gui-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

// googletest owns and deletes the environment; this pointer only gives access to it.
CGuiEnvironment* const s_environment =
    static_cast<CGuiEnvironment*>(::testing::AddGlobalTestEnvironment(new CGuiEnvironment));
} // namespace

QString ZNRTest::testRoot()
{
    return s_environment->m_root.path();
}

QString ZNRTest::systemSettingsDirectory()
{
    return testRoot() + QStringLiteral("/settings/system");
}

QString ZNRTest::userSettingsDirectory()
{
    return testRoot() + QStringLiteral("/settings/user");
}

void ZNRTest::removeSettingsFiles()
{
    QDir(systemSettingsDirectory()).removeRecursively();
    QDir(userSettingsDirectory()).removeRecursively();
}

ZNRTest::CMessageBoxRecorder::CMessageBoxRecorder()
{
    CModalDialogs::setMessageBoxAnswerer([this](const sMessageBox& rBox) {
        boxes.push_back(rBox);
        // Answers are used up in order: with one queued, the second box already gets its default
        // button.
        if (answers.empty())
            return rBox.defaultButton;
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

ZNRTest::CMessageBoxRecorder::~CMessageBoxRecorder()
{
    CModalDialogs::setMessageBoxAnswerer({});
}

ZNRTest::CFileDialogRecorder::CFileDialogRecorder()
{
    CModalDialogs::setFileAnswerer([this](const sFileDialog& rDialog) {
        dialogs.push_back(rDialog);
        return answer;
    });
}

ZNRTest::CFileDialogRecorder::~CFileDialogRecorder()
{
    CModalDialogs::setFileAnswerer({});
}
