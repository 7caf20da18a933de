#include "gui/app/ModalDialogs.h"

#include <QFileDialog>

namespace
{
CModalDialogs::tMessageBoxAnswerer& answerer()
{
    static CModalDialogs::tMessageBoxAnswerer s_answerer;
    return s_answerer;
}

CModalDialogs::tFolderAnswerer& folderAnswerer()
{
    static CModalDialogs::tFolderAnswerer s_answerer;
    return s_answerer;
}
} // namespace

QMessageBox::StandardButton CModalDialogs::showMessageBox(const sMessageBox& rBox)
{
    if (answerer())
        return answerer()(rBox);

    QMessageBox box;
    box.setIcon(rBox.icon);
    box.setText(rBox.text);
    box.setInformativeText(rBox.informativeText);
    box.setStandardButtons(rBox.buttons);
    box.setDefaultButton(rBox.defaultButton);
    box.setMinimumSize(rBox.minimumSize);
    box.exec();
    return box.standardButton(box.clickedButton());
}

void CModalDialogs::setMessageBoxAnswerer(tMessageBoxAnswerer newAnswerer)
{
    answerer() = std::move(newAnswerer);
}

QString CModalDialogs::chooseFolder(const QString& rTitle, const QString& rStartFolder)
{
    const QUrl folder = folderAnswerer()
                            ? folderAnswerer()(rTitle, rStartFolder)
                            : QFileDialog::getExistingDirectoryUrl(nullptr, rTitle, QUrl::fromLocalFile(rStartFolder));
    // The local-file form, not the URL text: blanks and non-ASCII names come
    // as they are, and the path stays absolute.
    return folder.isLocalFile() ? folder.toLocalFile() : QString();
}

void CModalDialogs::setFolderAnswerer(tFolderAnswerer newAnswerer)
{
    folderAnswerer() = std::move(newAnswerer);
}
