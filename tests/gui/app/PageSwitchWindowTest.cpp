// Page switches through the menu while a run goes on, in the program's real
// window against the simulated teslameter: leaving asks, Cancel keeps the page
// and the run, Ok stops the run and opens the page chosen; the QML engine
// says nothing meanwhile. Under AddressSanitizer a page view model or an
// operation used after its deletion shows.

#include "gui/app/Application.h"

#include "Resources/QmlWarningLog.h"
#include "gui/app/OperationPageWindowTest.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/model/Operations/PositioningOperation.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/MainViewModel.h"
#include "tests/support/RunSupport.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using ZNRTest::waitFor;

// A page of the menu: the entry or button that opens it and the page's item.
struct sPage
{
    const char* pOpener;
    const char* pItem;
};

const sPage kConnection{"connectionButton", "instrumentSelectionPage"};
const sPage kSettings{"settingsButton", "settingsPage"};
const std::vector<sPage> kOperationPages = {{"menuFieldSearchOperation", "fieldSearchPage"},
                                            {"menuPositioningOperation", "positioningPage"},
                                            {"menuFieldMappingOperation", "fieldMappingPage"},
                                            {"menuDriftOperation", "driftPage"},
                                            {"menuFieldRampingOperation", "fieldRampingPage"},
                                            {"menuAdvancedOperation", "advancedPage"}};

// A run kind: its page and what the run needs before its start besides the
// probe array's whole range.
struct sRun
{
    const char* pName;
    sPage page;
    std::function<void(COperation&)> prepare;
    // A start measures once (a mapping's position); the run goes on with
    // the next start.
    bool measuresOncePerStart = false;
};
// The case's name in ctest's list.
void PrintTo(const sRun& rRun, std::ostream* pStream)
{
    *pStream << rRun.pName;
}

const std::vector<sRun> kRuns = {
    // Measures until stopped, as fast as the instrument goes.
    {"drift", kOperationPages[3],
     [](COperation& rOperation) {
         CDurationParameters* pDuration = static_cast<CChronologicalOperation&>(rOperation).getDurationParameters();
         pDuration->setStopCondition(false);
         ZNRTest::asFastAsTheInstrument(*pDuration);
     }},
    {"positioning", kOperationPages[1], [](COperation&) {}},
    {"mapping", kOperationPages[2], [](COperation&) {}, true},
};

using Fixture = ZNRTest::COperationPageWindowTest;

class PageSwitchWindowTest : public Fixture, public ::testing::WithParamInterface<sRun>
{
protected:
    // Acquisitions take the simulated instrument's own time, as the runs of
    // a real one do: the pages are drawn at that pace.
    ZNRTest::sProgramStart programStart() const override
    {
        ZNRTest::sProgramStart start;
        start.adjustSimulator = [](KSV::Simulator::sSimulatorConfig& rConfig) { rConfig.teslameter.timeScale = 1.0; };
        return start;
    }
    void SetUp() override
    {
        // For the spy on the instrument's results.
        qRegisterMetaType<CMeasurement*>();
        Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QObject::connect(CApplication::instance()->engine(), &QQmlEngine::warnings, &m_warnings,
                         &CQmlWarningLog::onWarnings);
    }

    static COperation* currentOperation() { return CApplication::instance()->operationsManager()->currentOperation(); }
    static bool statusIs(const char* pText)
    {
        QQuickItem* pStatus = item("statusText");
        return pStatus && pStatus->property("text").toString() == QLatin1String(pText);
    }
    // The run's page opened through the menu and its run prepared; its operation.
    static COperation* openRunPage(const sRun& rRun)
    {
        if (!open(rRun.page))
            return nullptr;
        COperation* pOperation = currentOperation();
        if (!pOperation)
            return nullptr;
        fullRange(pOperation->property("RangeParameters").value<CRangeParameters*>());
        rRun.prepare(*pOperation);
        return pOperation;
    }
    // Opens the page through the menu; the page's item is there once it loaded.
    static bool open(const sPage& rPage)
    {
        return ZNRTest::click(item(rPage.pOpener)) && waitFor([&] { return item(rPage.pItem) != nullptr; });
    }
    // The connection and settings pages and every other operation page.
    static std::vector<sPage> elsewhere(const sPage& rOwn)
    {
        std::vector<sPage> pages = {kConnection, kSettings};
        for (const sPage& rPage : kOperationPages)
            if (std::strcmp(rPage.pItem, rOwn.pItem) != 0)
                pages.push_back(rPage);
        return pages;
    }

    // Every QML warning since the last look, as one text for the failure.
    std::string qmlWarnings() { return m_warnings.take().join(QLatin1Char('\n')).toStdString(); }

    CQmlWarningLog m_warnings;
};

TEST_P(PageSwitchWindowTest, LeavingARunAsksAndCancelKeepsItOkStopsItAndOpensThePage)
{
    const sRun& rRun = GetParam();
    for (const sPage& rTarget : elsewhere(rRun.page))
    {
        SCOPED_TRACE(rTarget.pItem);
        // To the run's page (from the last target), and its run started.
        QPointer<COperation> pOperation = openRunPage(rRun);
        ASSERT_NE(pOperation, nullptr);
        ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
        QSignalSpy results(instrument(), &CInstrument::newMeasResults);
        click(item("startButton"));
        ASSERT_TRUE(pOperation->getSessionInProgress());

        // Cancel: the page, its operation and the run stay.
        m_boxes.boxes.clear();
        m_boxes.answers.push_back(QMessageBox::Cancel);
        click(item(rTarget.pOpener));
        ASSERT_EQ(m_boxes.boxes.size(), 1u);
        EXPECT_EQ(m_boxes.boxes[0].text, QStringLiteral("Are you sure you want to quit the current operation ?"));
        EXPECT_NE(item(rRun.page.pItem), nullptr);
        EXPECT_EQ(currentOperation(), pOperation);
        EXPECT_TRUE(pOperation->getSessionInProgress());
        const int seen = results.count();
        if (rRun.measuresOncePerStart)
        {
            ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
            click(item("startButton"));
        }
        ASSERT_TRUE(waitFor([&] { return results.count() > seen; }));

        // Ok: the run stops with its operation and the page chosen opens.
        m_boxes.answers.push_back(QMessageBox::Ok);
        click(item(rTarget.pOpener));
        ASSERT_EQ(m_boxes.boxes.size(), 2u);
        ASSERT_TRUE(waitFor([&] { return item(rTarget.pItem) != nullptr; }));
        EXPECT_EQ(item(rRun.page.pItem), nullptr);
        ASSERT_TRUE(waitFor([&] { return pOperation.isNull(); }));
        ASSERT_TRUE(waitFor([] { return statusIs("Ready"); }));
        // The page left and its view model are gone without a word from QML.
        EXPECT_EQ(qmlWarnings(), "");
    }
    // Back on the run's page, a new run starts as the first did.
    ASSERT_NE(openRunPage(rRun), nullptr);
    ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
    QSignalSpy results(instrument(), &CInstrument::newMeasResults);
    click(item("startButton"));
    ASSERT_TRUE(waitFor([&] { return results.count() > 0; }));
    EXPECT_EQ(qmlWarnings(), "");
}

INSTANTIATE_TEST_SUITE_P(Runs, PageSwitchWindowTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<sRun>& rInfo) { return std::string(rInfo.param.pName); });
} // namespace
