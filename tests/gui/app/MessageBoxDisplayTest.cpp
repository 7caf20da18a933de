// The real boxes, on an X display: each one is shown modally and answered
// with Enter, which presses its default button.

#include "gui/app/Utils.h"

#include "gui/support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace
{
// The defaults stand for "no box seen": if shown is still false, the other fields say nothing.
struct sSeen
{
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString informativeText;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QSize size;
};

// Waits for the modal box, notes what it shows and presses Enter in it.
void answerWithEnter(sSeen& rSeen)
{
    // Has to be called before the box is shown, because showing it blocks the caller. The timer
    // then fires inside the box's own event loop. As long as no visible message box is up, it arms
    // itself again every 20 ms. The referenced record must outlive the timer.
    QTimer::singleShot(20, [&rSeen] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox || !pBox->isVisible())
        {
            answerWithEnter(rSeen);
            return;
        }
        rSeen.shown = true;
        rSeen.icon = pBox->icon();
        rSeen.text = pBox->text();
        rSeen.informativeText = pBox->informativeText();
        rSeen.buttons = pBox->standardButtons();
        // The box returns its default button as a widget; this maps it back to the enum value, or
        // to NoButton if there is none.
        rSeen.defaultButton = pBox->standardButton(pBox->defaultButton());
        rSeen.size = pBox->size();
        // Comes last, because Enter closes the box and ends its event loop, so everything has to
        // be read before.
        QTest::keyClick(pBox, Qt::Key_Enter);
    });
}

TEST(MessageBoxDisplayTest, EnterCancelsTheConfirmationsAndAcceptsTheRest)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const auto okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    const struct
    {
        // Wraps calls with different arguments and results in one form. The critical message has
        // no result to check, so its lambda returns true.
        std::function<bool()> show;
        QMessageBox::Icon icon;
        const char* text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        int minimumWidth;
        // What the call returns after Enter. The two confirmations default to Cancel and so give
        // false; the others have only an Ok button and give true.
        bool result;
    } kCases[] = {
        {[] { CUtils::showCriticalMessage("Could not save file", "Disk full"); return true; }, QMessageBox::Critical,
         "Could not save file", QMessageBox::Ok, QMessageBox::Ok, 300, true},
        {[] { return CUtils::askWarningOkCancel("Unsaved results", "All the mesured data will be lost"); },
         QMessageBox::Warning, "Unsaved results", okCancel, QMessageBox::Cancel, 200, false},
        {[] { return CUtils::askStopConfirmation(); }, QMessageBox::Question, "Are you sure you want to stop ?",
         okCancel, QMessageBox::Cancel, 200, false},
        {[] { return CUtils::showMeasurementCompleteMessage(); }, QMessageBox::Information, "Measurement complete.",
         QMessageBox::Ok, QMessageBox::Ok, 200, true},
        {[] { return CUtils::showPresetsSavedMessage("Range 10 ppm"); }, QMessageBox::Information,
         "Presets saved for future measurement range parameters.", QMessageBox::Ok, QMessageBox::Ok, 200, true},
    };
    for (const auto& rCase : kCases)
    {
        sSeen seen;
        // Armed first: the call below returns only once its box has been answered, and by then the
        // record is filled. For the stop question, Enter presses Cancel and the call returns
        // false.
        answerWithEnter(seen);
        EXPECT_EQ(rCase.show(), rCase.result) << rCase.text;
        // Ends the test if no box was noted, since the comparisons below would only see defaults.
        ASSERT_TRUE(seen.shown) << rCase.text;
        EXPECT_EQ(seen.icon, rCase.icon) << rCase.text;
        EXPECT_EQ(seen.text, QString::fromLatin1(rCase.text));
        EXPECT_EQ(seen.buttons, rCase.buttons) << rCase.text;
        EXPECT_EQ(seen.defaultButton, rCase.defaultButton) << rCase.text;
        EXPECT_GE(seen.size.width(), rCase.minimumWidth) << rCase.text;
        EXPECT_GE(seen.size.height(), 200) << rCase.text;
    }
}
} // namespace
