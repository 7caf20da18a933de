// Page switches through the menu while a run goes on, in the program's real
// window against the simulated teslameter: leaving asks, Cancel keeps the page
// and the run, Ok stops the run and opens the page chosen; the QML engine
// says nothing meanwhile. One application per process: ctest runs each run
// kind alone. The suite also runs under AddressSanitizer, where a page view
// model or operation used after its deletion shows.

#include "gui/app/Application.h"

#include "Resources/QmlWarningLog.h"
#include "gui/app/WindowTestSupport.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Operations/FieldRampingOperation.h"
#include "gui/model/Operations/FieldSearchOperation.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/model/Operations/PositioningOperation.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Parameters/TargetParameters.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/MainViewModel.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <functional>
#include <string>
#include <vector>

namespace
{
using ZNRTest::findItem;
using ZNRTest::waitFor;

// A page of the menu: the entry or button that opens it and the page's item.
struct sPage
{
    const char* pOpener;
    const char* pItem;
};

const sPage kConnection{"connectionButton", "instrumentSelectionPage"};
const sPage kSettings{"settingsButton", "settingsPage"};
const sPage kSearch{"menuFieldSearchOperation", "fieldSearchPage"};
const sPage kPositioning{"menuPositioningOperation", "positioningPage"};
const sPage kRamping{"menuFieldRampingOperation", "fieldRampingPage"};

CInstrument* instrument()
{
    return CApplication::instance()->supervisor()->getInstrument();
}

// The probe array's whole range, the least averaging, as the range box's
// bounds set it.
void fullRange(CRangeParameters& rRange)
{
    const CInstrumentProperties* pProperties = instrument()->getInstrumentProperties();
    rRange.setFmin(pProperties->getFreqMin());
    rRange.setFmax(pProperties->getFreqMax());
    rRange.computeFcentralRelativeRange();
    rRange.setAveraging(1);
}

// A run kind: its page, what the run needs before its start, and the signal
// that shows it going on (of the instrument, or else of the operation).
struct sRun
{
    std::string name;
    sPage page;
    std::function<void(COperation&)> prepare;
    const char* pProgressSignal;
    bool progressFromOperation;
    // Where the test leaves the run for, and comes back from.
    std::vector<sPage> elsewhere;
    // How long the simulated search lasts (it moves on by a percent every
    // hundredth of it); 0 for the simulator's own.
    unsigned searchMs = 0;
};

std::ostream& operator<<(std::ostream& rStream, const sRun& rRun)
{
    return rStream << rRun.name;
}

const std::vector<sRun> kRuns = {
    {"positioning", kPositioning,
     [](COperation& rOperation) { fullRange(*static_cast<CPositioningOperation&>(rOperation).getRangeParameters()); },
     SIGNAL(newMeasResults(CMeasurement*)), false, {kConnection, kSettings, kSearch, kRamping}},
    {"ramping", kRamping,
     [](COperation& rOperation) {
         auto& rRamping = static_cast<CFieldRampingOperation&>(rOperation);
         fullRange(*rRamping.getRangeParameters());
         const CInstrumentProperties* pProperties = instrument()->getInstrumentProperties();
         rRamping.getTargetParameters()->setThreshold((pProperties->getFreqMin() + pProperties->getFreqMax()) / 2);
     },
     SIGNAL(newMeasResults(CMeasurement*)), false, {kConnection, kSettings, kSearch, kPositioning}},
    // Longer than the test spends on it.
    {"search", kSearch, [](COperation&) {}, SIGNAL(ProgressPercentChanged()), true,
     {kConnection, kSettings, kPositioning, kRamping}, 30000},
};

class PageSwitchWindowTest : public ::testing::TestWithParam<sRun>
{
protected:
    void SetUp() override
    {
        if (!ZNRTest::firstProgramOfProcess())
            GTEST_SKIP() << "the application object is one per process: run this case alone";
        // For the spies on the instrument's results.
        qRegisterMetaType<CMeasurement*>();
        ZNRTest::sProgramStart start;
        // Searches and acquisitions take their time, so that a run is still
        // going when the test leaves its page.
        start.adjustSimulator = [](KSV::Simulator::sSimulatorConfig& rConfig) {
            rConfig.teslameter.timeScale = 1.0;
            if (GetParam().searchMs > 0)
                rConfig.teslameter.searchMs = GetParam().searchMs;
        };
        ASSERT_NO_FATAL_FAILURE(ZNRTest::startProgram(s_program, start));
        QObject::connect(CApplication::instance()->engine(), &QQmlEngine::warnings, &m_warnings,
                         &CQmlWarningLog::onWarnings);
        ASSERT_TRUE(waitFor([] { return statusIs("Ready"); }));
    }
    static void TearDownTestSuite() { ZNRTest::quitProgram(s_program); }

    static QQuickItem* item(const char* pObjectName)
    {
        return s_program.pWindow ? findItem(s_program.pWindow->contentItem(), QString::fromLatin1(pObjectName))
                                 : nullptr;
    }
    static bool statusIs(const char* pText)
    {
        QQuickItem* pStatus = item("statusText");
        return pStatus && pStatus->property("text").toString() == QLatin1String(pText);
    }
    static bool enabled(const char* pObjectName)
    {
        QQuickItem* pItem = item(pObjectName);
        return pItem && pItem->isEnabled();
    }
    static COperation* currentOperation() { return CApplication::instance()->operationsManager()->currentOperation(); }

    // Opens the page through the menu; the page's item is there once it loaded.
    static bool open(const sPage& rPage)
    {
        return ZNRTest::click(item(rPage.pOpener)) && waitFor([&] { return item(rPage.pItem) != nullptr; });
    }

    // Every QML warning since the last look, as one text for the failure.
    std::string qmlWarnings() { return m_warnings.take().join(QLatin1Char('\n')).toStdString(); }

    ZNRTest::CMessageBoxRecorder m_boxes;
    CQmlWarningLog m_warnings;

    static inline ZNRTest::sRunningProgram s_program;
};

TEST_P(PageSwitchWindowTest, LeavingARunAsksAndCancelKeepsItOkStopsItAndOpensThePage)
{
    const sRun& rRun = GetParam();
    for (const sPage& rTarget : rRun.elsewhere)
    {
        SCOPED_TRACE(rTarget.pItem);
        // To the run's page (from the last target), and its run started.
        ASSERT_TRUE(open(rRun.page));
        QPointer<COperation> pOperation = currentOperation();
        ASSERT_NE(pOperation, nullptr);
        rRun.prepare(*pOperation);
        ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
        QObject* pProgressSource = rRun.progressFromOperation ? static_cast<QObject*>(pOperation) : instrument();
        QSignalSpy progress(pProgressSource, rRun.pProgressSignal);
        ASSERT_TRUE(ZNRTest::click(item("startButton")));
        ASSERT_TRUE(pOperation->getSessionInProgress());

        // Cancel: the page, its operation and the run stay.
        m_boxes.boxes.clear();
        m_boxes.answers.push_back(QMessageBox::Cancel);
        ASSERT_TRUE(ZNRTest::click(item(rTarget.pOpener)));
        ASSERT_EQ(m_boxes.boxes.size(), 1u);
        EXPECT_EQ(m_boxes.boxes[0].text, QStringLiteral("Are you sure you want to quit the current operation ?"));
        EXPECT_NE(item(rRun.page.pItem), nullptr);
        EXPECT_EQ(currentOperation(), pOperation);
        EXPECT_TRUE(pOperation->getSessionInProgress());
        const int seen = progress.count();
        ASSERT_TRUE(waitFor([&] { return progress.count() > seen; }));

        // Ok: the run stops with its operation and the page chosen opens.
        m_boxes.answers.push_back(QMessageBox::Ok);
        ASSERT_TRUE(ZNRTest::click(item(rTarget.pOpener)));
        ASSERT_EQ(m_boxes.boxes.size(), 2u);
        ASSERT_TRUE(waitFor([&] { return item(rTarget.pItem) != nullptr; }));
        EXPECT_EQ(item(rRun.page.pItem), nullptr);
        ASSERT_TRUE(waitFor([&] { return pOperation.isNull(); }));
        ASSERT_TRUE(waitFor([] { return statusIs("Ready"); }));
        // The page left and its view model are gone without a word from QML.
        EXPECT_EQ(qmlWarnings(), "");
    }
    // Back on the run's page, a new run starts as the first did.
    ASSERT_TRUE(open(rRun.page));
    rRun.prepare(*currentOperation());
    ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
    ASSERT_TRUE(ZNRTest::click(item("startButton")));
    EXPECT_TRUE(currentOperation()->getSessionInProgress());
    EXPECT_EQ(qmlWarnings(), "");
}

INSTANTIATE_TEST_SUITE_P(Runs, PageSwitchWindowTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<sRun>& rInfo) { return rInfo.param.name; });
} // namespace
