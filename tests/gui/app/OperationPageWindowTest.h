#pragma once

// The fixture of the tests that drive an operation page in the program's real
// window against the simulated teslameter: the pages are opened from the menu
// and driven through objectName, and boxes and file dialogs are recorded, not
// shown. One
// application per process: ctest runs each case alone. With
// ZNR_SCREENSHOT_DIR set, a case may save the window there.

#include "gui/app/Application.h"

#include "gui/app/WindowTestSupport.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace ZNRTest
{
class COperationPageWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!firstProgramOfProcess())
            GTEST_SKIP() << "the application object is one per process: run this case alone";
        ASSERT_NO_FATAL_FAILURE(startProgram(s_program, programStart()));
        ASSERT_TRUE(waitFor([] { return item("statusText") && item("statusText")->property("text") == "Ready"; }));
    }
    static void TearDownTestSuite() { quitProgram(s_program); }
    // How a fixture of its own starts the program.
    virtual sProgramStart programStart() const { return {}; }

    static QQuickItem* item(const char* pObjectName)
    {
        return s_program.pWindow ? findItem(s_program.pWindow->contentItem(), QString::fromLatin1(pObjectName))
                                 : nullptr;
    }
    static QQuickItem* inside(const char* pParent, const char* pObjectName)
    {
        QQuickItem* pParentItem = item(pParent);
        return pParentItem ? findItem(pParentItem, QString::fromLatin1(pObjectName)) : nullptr;
    }
    static void click(QQuickItem* pItem) { ASSERT_TRUE(ZNRTest::click(pItem)); }
    static bool enabled(const char* pObjectName)
    {
        QQuickItem* pItem = item(pObjectName);
        return pItem && pItem->isEnabled();
    }
    // Through the menu entry, as the user opens a page.
    template <class Operation>
    static Operation* openPage(const char* pMenuEntry, const char* pPage)
    {
        click(item(pMenuEntry));
        if (!waitFor([pPage] { return item(pPage) != nullptr; }))
            return nullptr;
        return qobject_cast<Operation*>(CApplication::instance()->operationsManager()->currentOperation());
    }
    static CInstrument* instrument() { return CApplication::instance()->supervisor()->getInstrument(); }
    // The window between the two bounds, the least averaging, as the range
    // box's bounds set it.
    static void fullRange(CRangeParameters* pRange, double min, double max)
    {
        pRange->setFmin(min);
        pRange->setFmax(max);
        pRange->computeFcentralRelativeRange();
        pRange->setAveraging(1);
    }
    // The probe array's whole range.
    static void fullRange(CRangeParameters* pRange)
    {
        const CInstrumentProperties* pProperties = instrument()->getInstrumentProperties();
        fullRange(pRange, pProperties->getFreqMin(), pProperties->getFreqMax());
    }
    static void screenshot(const char* pName) { ZNRTest::screenshot(s_program.pWindow, pName); }

    CMessageBoxRecorder m_boxes;
    CFileDialogRecorder m_files;

    static inline sRunningProgram s_program;
};
} // namespace ZNRTest
