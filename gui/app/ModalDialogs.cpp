/*
 * Runs modal message, folder and file dialogs, or passes the request to a replacement function
 * when one is installed. Each kind keeps its replacement in a static std::function, which the
 * setters overwrite and the show and choose methods test on every call.
 */
#include "gui/app/ModalDialogs.h"

#include <QFileDialog>

namespace
{
// QMessageBox fixes its size to its contents whenever it lays itself out,
// which drops any minimum set before; this one grows back to the minimum.
class CMessageBoxAtLeast : public QMessageBox
{
public:
    explicit CMessageBoxAtLeast(const QSize& rMinimum) : m_minimum(rMinimum) {}

protected:
    // The base class handles the event first, so its layout is done when the size is checked. With
    // a minimum of 400x200, contents of 300x250 give 400x250, since expandedTo takes the larger
    // value of each dimension. The resize may re-enter this method, but the size then meets the
    // minimum and the growing stops. A default QSize is -1x-1 and never triggers it.
    bool event(QEvent* pEvent) override
    {
        const bool handled = QMessageBox::event(pEvent);
        if (isVisible() && (width() < m_minimum.width() || height() < m_minimum.height()))
            setFixedSize(size().expandedTo(m_minimum));
        return handled;
    }

private:
    QSize m_minimum;
};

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
CModalDialogs::tFileAnswerer& fileAnswerer()
{
    static CModalDialogs::tFileAnswerer s_answerer;
    return s_answerer;
}
} // namespace

QMessageBox::StandardButton CModalDialogs::showMessageBox(const sMessageBox& rBox)
{
    if (answerer())
        return answerer()(rBox);

    CMessageBoxAtLeast box(rBox.minimumSize);
    box.setIcon(rBox.icon);
    box.setText(rBox.text);
    box.setInformativeText(rBox.informativeText);
    box.setStandardButtons(rBox.buttons);
    box.setDefaultButton(rBox.defaultButton);
    box.exec();
    // Maps the clicked button back to its enum value; a null or non-standard button gives
    // NoButton.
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

QString CModalDialogs::chooseFile(const sFileDialog& rDialog)
{
    // Returned as it is, whereas a folder answerer's URL still passes the local-file check.
    if (fileAnswerer())
        return fileAnswerer()(rDialog);
    const QUrl start = QUrl::fromLocalFile(rDialog.startPath);
    const QUrl file = rDialog.save ? QFileDialog::getSaveFileUrl(nullptr, rDialog.title, start, rDialog.filter)
                                   : QFileDialog::getOpenFileUrl(nullptr, rDialog.title, start, rDialog.filter);
    // A cancelled dialog gives an empty URL, which is not a local file, so cancelling and choosing
    // a remote location both return an empty string.
    return file.isLocalFile() ? file.toLocalFile() : QString();
}

void CModalDialogs::setFileAnswerer(tFileAnswerer newAnswerer)
{
    fileAnswerer() = std::move(newAnswerer);
}
