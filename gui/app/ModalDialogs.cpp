#include "gui/app/ModalDialogs.h"

namespace
{
CModalDialogs::tMessageBoxAnswerer& answerer()
{
    static CModalDialogs::tMessageBoxAnswerer s_answerer;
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
