#pragma once

#include <QMessageBox>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

// Everything that the program shows modally goes through here, so that tests
// can answer a box instead of a person: by default a real QMessageBox runs;
// with an answerer installed the box is handed to it and its button taken.
struct sMessageBox
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString informativeText;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    QSize minimumSize;
};

// An open or save dialog of a file: its title, the folder (open) or the
// proposed path (save) it starts on, and its name filter.
struct sFileDialog
{
    bool save = false;
    QString title;
    QString startPath;
    QString filter;
};

class CModalDialogs
{
public:
    using tMessageBoxAnswerer = std::function<QMessageBox::StandardButton(const sMessageBox&)>;

    // Shows the box and returns the button it was closed with.
    static QMessageBox::StandardButton showMessageBox(const sMessageBox& rBox);

    // An empty answerer brings back the real boxes. GUI thread only.
    static void setMessageBoxAnswerer(tMessageBoxAnswerer answerer);

    // The folder dialog gives the chosen folder as a URL (an empty one when
    // cancelled); an answerer stands in for it the same way.
    using tFolderAnswerer = std::function<QUrl(const QString& rTitle, const QString& rStartFolder)>;

    // Asks for a folder; its local path, empty when none was chosen.
    static QString chooseFolder(const QString& rTitle, const QString& rStartFolder);
    static void setFolderAnswerer(tFolderAnswerer answerer);

    // The chosen file's local path, empty when none was chosen; an answerer
    // returns it instead of a person.
    using tFileAnswerer = std::function<QString(const sFileDialog&)>;
    static QString chooseFile(const sFileDialog& rDialog);
    static void setFileAnswerer(tFileAnswerer answerer);
};
