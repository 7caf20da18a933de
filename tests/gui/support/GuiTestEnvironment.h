#pragma once

#include "gui/app/ModalDialogs.h"

#include <QString>

#include <deque>
#include <vector>

// What every GUI-side test process gets by linking gui-test-support: before
// the first test, HOME and the XDG folders point into a private temporary
// folder, both settings scopes are redirected into it (QSettings::setPath;
// as root the system scope would otherwise write the machine's file), and a
// QApplication exists (offscreen unless QT_QPA_PLATFORM says otherwise). It
// is deleted after the last test.
namespace ZNRTest
{
// The private folder of this test process.
QString testRoot();
// Where the two settings scopes write their INI files.
QString systemSettingsDirectory();
QString userSettingsDirectory();
// Removes every settings file, so the next settings object starts afresh.
void removeSettingsFiles();

// While it lives, every message box is recorded instead of shown, and
// answered with the next queued answer, or with the box's default button when
// none is queued.
class CMessageBoxRecorder
{
public:
    CMessageBoxRecorder();
    ~CMessageBoxRecorder();
    CMessageBoxRecorder(const CMessageBoxRecorder&) = delete;
    CMessageBoxRecorder& operator=(const CMessageBoxRecorder&) = delete;

    std::vector<sMessageBox> boxes;
    std::deque<QMessageBox::StandardButton> answers;
};

// While it lives, every file dialog is recorded instead of shown, and
// answered with answer (empty: cancelled).
class CFileDialogRecorder
{
public:
    CFileDialogRecorder();
    ~CFileDialogRecorder();
    CFileDialogRecorder(const CFileDialogRecorder&) = delete;
    CFileDialogRecorder& operator=(const CFileDialogRecorder&) = delete;

    std::vector<sFileDialog> dialogs;
    QString answer;
};
} // namespace ZNRTest
