// The field-mapping page in the program's real window against a simulated
// teslameter with a ZNR8181 array. With ZNR_SCREENSHOT_DIR set, the page is
// saved there after its run, with a warning, after the file is read back and
// with its results folded.

#include "gui/app/Application.h"

#include "Resources/QmlWarningLog.h"
#include "gui/app/ModalDialogs.h"
#include "gui/app/OperationPageWindowTest.h"
#include "gui/model/Operations/FieldMappingOperation.h"
#include "gui/model/Parameters/PositionsParameters.h"
#include "gui/model/Parameters/ProbeParameters.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Results/Dataset.h"
#include "gui/viewmodel/MainViewModel.h"
#include "gui/viewmodel/Operations/FieldMappingOperationViewModel.h"
#include "simulator/RQ6713Teslameter.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <vector>

namespace
{
using ZNRTest::findItem;
using ZNRTest::waitFor;

constexpr int kProbes = 8;

class FieldMappingPageWindowTest : public ZNRTest::COperationPageWindowTest
{
protected:
    // A field that grows along a ZNR8181 array, so that its probes resonate
    // apart and a window can leave some of them out.
    ZNRTest::sProgramStart programStart() const override
    {
        ZNRTest::sProgramStart start;
        start.adjustSimulator = [](KSV::Simulator::sSimulatorConfig& rConfig) {
            rConfig.teslameter.peripherals = {KSV::Simulator::MakeProbeArrayPeripheral({1}, 8181, 4343, kProbes)};
            rConfig.teslameter.magnet.gradientTPerM = {0, 0, 0.01};
        };
        // A binding the page gets wrong says so only here.
        start.windowFound = [](QQuickWindow*) {
            QObject::connect(CApplication::instance()->engine(), &QQmlEngine::warnings, &s_qmlWarnings,
                             &CQmlWarningLog::onWarnings);
        };
        return start;
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(COperationPageWindowTest::SetUp());
        if (IsSkipped())
            return;
        ASSERT_TRUE(waitFor([] {
            return instrument()->getInstrumentProperties()->getPAType() ==
                   KSV::CInstrumentCatalog::eProbeArrayType::kZNR8181;
        }));
    }
    void TearDown() override
    {
        // The old table view's own parts may go before its rows while a
        // table is unloaded (the program drops the most frequent of these as
        // known noise).
        QStringList warnings = s_qmlWarnings.take();
        warnings.erase(std::remove_if(warnings.begin(), warnings.end(),
                                      [](const QString& rWarning) {
                                          return rWarning.contains(
                                              QLatin1String("QtQuick/Controls/Private/BasicTableView.qml:"));
                                      }),
                       warnings.end());
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }

    static CFieldMappingOperation* openMappingPage()
    {
        return openPage<CFieldMappingOperation>("menuFieldMappingOperation", "fieldMappingPage");
    }
    // The page set up for a turn of eight positions that moves on whatever
    // a result holds.
    static CFieldMappingOperation* openTurnOfEight()
    {
        CFieldMappingOperation* pOperation = openMappingPage();
        if (!pOperation)
            return nullptr;
        CPositionsParameters* pPositions = pOperation->getPositionsParameters();
        pPositions->setPositionsCount(8);
        pPositions->computeAngleIncrement();
        pPositions->setKeepPosition(false);
        return pOperation;
    }
    static CFieldMappingOperationViewModel* pageViewModel()
    {
        return qobject_cast<CFieldMappingOperationViewModel*>(
            CApplication::instance()->mainViewModel()->getActivePageViewModel());
    }
    static KSV::Simulator::CRQ6713Teslameter& teslameter() { return s_program.simulator->Teslameter(); }
    // Typed into the value field as a user does, then Enter.
    static void type(const char* pField, const QString& rText)
    {
        QQuickItem* pText = inside(pField, "textField");
        ASSERT_NE(pText, nullptr);
        pText->forceActiveFocus();
        QTest::keyClick(s_program.pWindow, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : rText)
            QTest::keyClick(s_program.pWindow, c.toLatin1());
        QTest::keyClick(s_program.pWindow, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    static QQuickItem* row(int index)
    {
        return s_program.pWindow
                   ? findItem(s_program.pWindow->contentItem(), QStringLiteral("positionRow%1").arg(index))
                   : nullptr;
    }
    // The status picture of a row: "Refresh", "Check" or "WarningSimple".
    static QString status(int index)
    {
        QQuickItem* pRow = row(index);
        return pRow ? pRow->property("status").toString() : QString();
    }
    static bool mirrorWarningShown(int index)
    {
        QQuickItem* pRow = row(index);
        QQuickItem* pPicture = pRow ? findItem(pRow, QStringLiteral("mirrorWarning")) : nullptr;
        return pPicture && pPicture->isVisible();
    }
    static QString startText() { return item("startButton")->property("text").toString(); }
    // One press of Start (or Step), waiting for its result.
    static bool measure(CFieldMappingOperation* pOperation)
    {
        if (!waitFor([] { return enabled("startButton"); }))
            return false;
        click(item("startButton"));
        return waitFor([&] { return !pOperation->getMeasurementInProgress(); });
    }
    // The cells of the shown table, row by row from the top; each row's
    // first cell is its probe number.
    static std::vector<std::vector<QQuickItem*>> tableRows()
    {
        QQuickItem* pTable = item("measurementsTable");
        std::map<int, std::vector<QQuickItem*>> rows;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* pItem) {
            if (pItem->property("rightSeparator").isValid() && pItem->isVisible())
                rows[qRound(pItem->mapToItem(pTable, QPointF()).y())].push_back(pItem);
            for (QQuickItem* pChild : pItem->childItems())
                collect(pChild);
        };
        if (pTable)
            collect(pTable);
        std::vector<std::vector<QQuickItem*>> ordered;
        for (auto& rRow : rows)
        {
            std::sort(rRow.second.begin(), rRow.second.end(), [pTable](QQuickItem* pA, QQuickItem* pB) {
                return pA->mapToItem(pTable, QPointF()).x() < pB->mapToItem(pTable, QPointF()).x();
            });
            ordered.push_back(rRow.second);
        }
        return ordered;
    }
    static inline CQmlWarningLog s_qmlWarnings;
};

TEST_F(FieldMappingPageWindowTest, ATurnOfEightPositionsIsMeasuredSavedAndReadBackOnAFreshPage)
{
    CFieldMappingOperation* pOperation = openMappingPage();
    ASSERT_NE(pOperation, nullptr);
    ASSERT_TRUE(pOperation->getIsZNR8181());
    fullRange(pOperation->getRangeParameters());
    pOperation->getPositionsParameters()->setKeepPosition(false);
    EXPECT_TRUE(inside("resultsBox", "rightText")->property("text").toString().startsWith(
        QStringLiteral("ZNR8181: \tOdd-numbered probes are located at the current position.")));

    // 7 does not divide the turn into hundredths of a degree (and is odd).
    type("positionsField", QStringLiteral("7"));
    EXPECT_EQ(pOperation->getPositionsParameters()->getPositionsCount(), 7);
    EXPECT_FALSE(item("positionsBox")->property("valid").toBool());
    EXPECT_FALSE(enabled("startButton"));
    type("positionsField", QStringLiteral("8"));
    EXPECT_EQ(pOperation->getPositionsParameters()->getAngleIncrement(), 45.0);
    EXPECT_TRUE(item("positionsBox")->property("valid").toBool());
    ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
    EXPECT_EQ(pOperation->getTotalPositionsCount(), 8);
    ASSERT_TRUE(waitFor([] { return row(7) != nullptr; }));
    EXPECT_EQ(row(8), nullptr);
    // The angles of the turn being set up, before it starts.
    EXPECT_EQ(findItem(row(3), QStringLiteral("positionAngle"))->property("text").toString().left(3),
              QStringLiteral("135"));
    EXPECT_EQ(startText(), QStringLiteral("Start"));
    EXPECT_FALSE(enabled("stopButton"));
    EXPECT_TRUE(enabled("loadButton"));

    for (int position = 0; position < 8; ++position)
    {
        SCOPED_TRACE(position);
        EXPECT_EQ(status(position), QStringLiteral("Refresh"));
        EXPECT_TRUE(row(position)->property("isCurrent").toBool());
        ASSERT_TRUE(measure(pOperation));
        EXPECT_EQ(status(position), QStringLiteral("Check"));
        EXPECT_EQ(startText(), QStringLiteral("Step"));
        EXPECT_TRUE(enabled("stopButton"));
        EXPECT_FALSE(enabled("loadButton"));
        EXPECT_FALSE(inside("positionsBox", "positionsField")->isEnabled());
    }
    // The last position stays current.
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 7);
    EXPECT_EQ(inside("angleDisplay", "valueText")->property("text").toString().left(3), QStringLiteral("315"));
    screenshot("field-mapping-run");

    // A measurement that does not end: a row click changes nothing, and a
    // stop the user cancels leaves it running.
    teslameter().SetTimeScale(1e9);
    ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
    click(item("startButton"));
    ASSERT_TRUE(pOperation->getMeasurementInProgress());
    click(row(2));
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 7);
    EXPECT_TRUE(row(7)->property("isCurrent").toBool());
    m_boxes.answers.push_back(QMessageBox::Cancel);
    click(item("stopButton"));
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes.back().text, QStringLiteral("Are you sure you want to stop ?"));
    EXPECT_EQ(m_boxes.boxes.back().defaultButton, QMessageBox::Cancel);
    EXPECT_TRUE(pOperation->getSessionInProgress());
    EXPECT_TRUE(pOperation->getMeasurementInProgress());
    EXPECT_FALSE(enabled("saveButton"));
    m_boxes.answers.push_back(QMessageBox::Ok);
    click(item("stopButton"));
    ASSERT_TRUE(waitFor([&] { return !pOperation->getSessionInProgress(); }));
    EXPECT_FALSE(pOperation->getMeasurementInProgress());
    teslameter().SetTimeScale(0);
    EXPECT_EQ(startText(), QStringLiteral("Start"));
    // Between measurements a click chooses the position.
    click(row(2));
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 2);

    // Save proposes the default name in the export folder.
    const QString exportPath =
        CApplication::instance()->Services()->Preferences()->getUserPreferences()->getExportPath();
    const QString file = ZNRTest::testRoot() + QStringLiteral("/turn.qdv.xml");
    m_files.answer = file;
    const std::vector<sFileDialog>& dialogs = m_files.dialogs;
    ASSERT_TRUE(enabled("saveButton"));
    click(item("saveButton"));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].title, QStringLiteral("Save File"));
    EXPECT_EQ(QFileInfo(dialogs[0].startPath).absolutePath(), QFileInfo(exportPath).absoluteFilePath());
    const CInstrumentProperties* pProperties = pOperation->getDataset()->getInstrumentProperties();
    const QRegularExpression name(
        QStringLiteral("^%1_%2_\\d{4}-\\d\\d-\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d_Mapping\\.qdv\\.xml$")
            .arg(QString(pProperties->getPAModel()).remove(QStringLiteral("ZNR")))
            .arg(pProperties->getPASerialNum().toLongLong(), 8, 10, QLatin1Char('0')));
    EXPECT_TRUE(name.match(QFileInfo(dialogs[0].startPath).fileName()).hasMatch()) << dialogs[0].startPath.toStdString();
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(pOperation->hasUnsavedResults());

    // A fresh page: another page in between, then the mapping page again,
    // which reads the file back.
    click(item("menuPositioningOperation"));
    ASSERT_TRUE(waitFor([] { return item("positioningPage") != nullptr && item("fieldMappingPage") == nullptr; }));
    pOperation = openMappingPage();
    ASSERT_NE(pOperation, nullptr);
    ASSERT_TRUE(waitFor([] { return row(0) != nullptr; }));
    EXPECT_EQ(status(0), QStringLiteral("Refresh"));
    click(item("loadButton"));
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_FALSE(dialogs[1].save);
    EXPECT_EQ(dialogs[1].title, QStringLiteral("Open File"));
    EXPECT_EQ(dialogs[1].startPath, exportPath);
    ASSERT_EQ(pOperation->getTotalPositionsCount(), 8);
    ASSERT_TRUE(waitFor([] { return row(7) != nullptr; }));
    for (int position = 0; position < 8; ++position)
        EXPECT_EQ(status(position), QStringLiteral("Check")) << position;
    EXPECT_TRUE(row(0)->property("isCurrent").toBool());
    EXPECT_EQ(findItem(row(3), QStringLiteral("positionAngle"))->property("text").toString().left(3),
              QStringLiteral("135"));

    // The charts and both tables over the file's eight positions.
    CFieldMappingOperationViewModel* pPage = pageViewModel();
    ASSERT_NE(pPage, nullptr);
    EXPECT_EQ(pPage->getChart2DData()->getMeasurementsCount(), 8);
    // The views are loaded asynchronously.
    ASSERT_TRUE(waitFor([] {
        return item("angularChart") && item("angularChart")->property("probeSeries").toList().size() == kProbes;
    }));
    EXPECT_EQ(item("mappingChart3D")->property("measurementsCount").toInt(), 8);
    // The 3D value axis spans the frequencies read back.
    const QObject* pValueAxis = item("mappingChart3D")->property("yAxis").value<QObject*>();
    ASSERT_NE(pValueAxis, nullptr);
    EXPECT_LT(pValueAxis->property("min").toDouble(), pPage->getChart3DData()->getYmin());
    EXPECT_GT(pValueAxis->property("max").toDouble(), pPage->getChart3DData()->getYmax());
    EXPECT_GT(pValueAxis->property("min").toDouble(), pPage->getChart3DData()->getYmin() - 1);
    click(item("tableTab"));
    ASSERT_TRUE(waitFor([] {
        return item("measurementsTable") && item("measurementsTable")->property("rowCount").toInt() == kProbes;
    }));
    click(item("statisticsTab"));
    ASSERT_TRUE(waitFor([] {
        return item("statisticsLoader")->property("status").toInt() == 1 && item("measurementsStatTable") &&
               item("measurementsStatTable")->property("rowCount").toInt() == 8;
    }));
    // The table of the other tab is not kept meanwhile.
    EXPECT_EQ(item("measurementsTable"), nullptr);
    screenshot("field-mapping-loaded");
    // Folded results: the two displays fill the page.
    click(inside("resultsBox", "boxTitle"));
    ASSERT_FALSE(item("resultsBox")->property("expanded").toBool());
    EXPECT_EQ(item("measurementsStatTable"), nullptr);
    screenshot("field-mapping-folded");
}

TEST_F(FieldMappingPageWindowTest, AProbeOutsideTheWindowWarnsAndKeepPositionMeasuresThePositionAgain)
{
    CFieldMappingOperation* pOperation = openTurnOfEight();
    ASSERT_NE(pOperation, nullptr);
    CPositionsParameters* pPositions = pOperation->getPositionsParameters();

    // The window leaves out the lowest and the highest probe: one odd, read
    // at the current position, one even, read at the mirror half a turn away.
    std::vector<double> frequencies = teslameter().ProbeFrequenciesHz();
    ASSERT_EQ(frequencies.size(), static_cast<std::size_t>(kProbes));
    std::vector<int> order(kProbes);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return frequencies[a] < frequencies[b]; });
    const int lowestProbe = order.front() + 1;
    const int highestProbe = order.back() + 1;
    ASSERT_NE(lowestProbe % 2, highestProbe % 2);
    CRangeParameters* pRange = pOperation->getRangeParameters();
    fullRange(pRange);
    pRange->setFmin((frequencies[order[0]] + frequencies[order[1]]) / 2e6);
    pRange->setFmax((frequencies[order[kProbes - 2]] + frequencies[order[kProbes - 1]]) / 2e6);
    pRange->computeFcentralRelativeRange();
    ASSERT_TRUE(waitFor([] { return item("rangeBox")->property("valid").toBool(); }));

    click(inside("positionsBox", "keepPositionCheck"));
    ASSERT_TRUE(pPositions->getKeepPosition());
    // The table shown while the series starts, which empties the dataset,
    // is built anew, then shows the first result.
    click(item("tableTab"));
    const int loaderReady = 1;
    ASSERT_TRUE(waitFor([] { return item("tableLoader")->property("status").toInt() == loaderReady; }));
    const QPointer<QQuickItem> pOldTable = item("measurementsTable");
    ASSERT_FALSE(pOldTable.isNull());
    ASSERT_TRUE(measure(pOperation));
    EXPECT_TRUE(waitFor([&] {
        return pOldTable.isNull() && item("tableLoader")->property("status").toInt() == loaderReady &&
               item("measurementsTable") && item("measurementsTable")->property("rowCount").toInt() == kProbes;
    }));
    EXPECT_EQ(status(0), QStringLiteral("WarningSimple"));
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 0);
    // The mirror holds the even probes, one of them without a value: not
    // measured itself, it carries the second warning.
    EXPECT_EQ(status(4), QStringLiteral("Refresh"));
    EXPECT_TRUE(mirrorWarningShown(4));
    EXPECT_FALSE(mirrorWarningShown(1));
    screenshot("field-mapping-warning");

    // The next press measures the same position again.
    QSignalSpy results(pOperation, &CFieldMappingOperation::newMeasResults);
    ASSERT_TRUE(measure(pOperation));
    EXPECT_EQ(results.count(), 1);
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 0);
    EXPECT_EQ(status(0), QStringLiteral("WarningSimple"));

    // Without the option the run moves on despite the warning.
    click(inside("positionsBox", "keepPositionCheck"));
    ASSERT_FALSE(pPositions->getKeepPosition());
    ASSERT_TRUE(measure(pOperation));
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 1);
    EXPECT_TRUE(row(1)->property("isCurrent").toBool());
}
// A turn longer than the list: the current row is scrolled into view from
// below and from above, and the row at the top stays while it is in view.
TEST_F(FieldMappingPageWindowTest, TheCurrentPositionStaysInView)
{
    CFieldMappingOperation* pOperation = openMappingPage();
    ASSERT_NE(pOperation, nullptr);
    pOperation->getPositionsParameters()->setPositionsCount(40);
    pOperation->getPositionsParameters()->computeAngleIncrement();
    ASSERT_EQ(pOperation->getTotalPositionsCount(), 40);
    QQuickItem* pList = item("positionList");
    ASSERT_NE(pList, nullptr);
    const double rowHeight = 30;
    const auto shown = [&](int index) {
        const double top = pList->property("contentY").toDouble();
        return index * rowHeight >= top - 0.5 && (index + 1) * rowHeight <= top + pList->height() + 0.5;
    };
    ASSERT_GT(pList->height(), rowHeight);
    ASSERT_LT(pList->height(), 40 * rowHeight);
    struct sStep
    {
        int current;
        double top; // the row expected at the top
    };
    const int visible = static_cast<int>(pList->height() / rowHeight);
    for (const sStep& rStep : {sStep{35, 36.0 - visible}, sStep{30, 36.0 - visible}, sStep{2, 0}, sStep{39, 40.0 - visible},
                               sStep{0, 0}})
    {
        SCOPED_TRACE(rStep.current);
        pOperation->setCurrentIndexPosition(rStep.current);
        ASSERT_TRUE(waitFor([&] { return shown(rStep.current); }));
        EXPECT_NEAR(pList->property("contentY").toDouble() / rowHeight, rStep.top, 0.05);
    }
}

// Mid-turn the table of the current position shows light what is not yet
// measured there: a position still to come, and the odd probes of a position
// whose even probes the half-turn mirror already gave.
TEST_F(FieldMappingPageWindowTest, TheTableShowsLightTheProbesNotYetMeasuredAtTheCurrentPosition)
{
    CFieldMappingOperation* pOperation = openTurnOfEight();
    ASSERT_NE(pOperation, nullptr);
    fullRange(pOperation->getRangeParameters());
    pOperation->getRangeParameters()->setAveraging(4);
    click(item("tableTab"));
    for (int position = 0; position < 3; ++position)
        ASSERT_TRUE(measure(pOperation)) << position;
    ASSERT_EQ(pOperation->getCurrentIndexPosition(), 3);

    const QColor light(QStringLiteral("#828282"));
    struct sCase
    {
        int position;
        const char* shot;
        // Which probes the position holds values of.
        std::function<bool(int)> measured;
    };
    for (const sCase& rCase :
         {sCase{3, "field-mapping-table-mid-turn", [](int) { return false; }},
          sCase{5, "field-mapping-table-mirror", [](int probe) { return probe % 2 == 0; }},
          sCase{1, nullptr, [](int probe) { return probe % 2 == 1; }}})
    {
        SCOPED_TRACE(rCase.position);
        click(row(rCase.position));
        ASSERT_EQ(pOperation->getCurrentIndexPosition(), rCase.position);
        // The rows and their cells are drawn one after the other: probe,
        // time, frequency, deviation, acquisitions.
        const std::size_t cellsPerRow = 5;
        std::vector<std::vector<QQuickItem*>> rows;
        ASSERT_TRUE(waitFor([&] {
            rows = tableRows();
            return item("measurementsTable") && item("measurementsTable")->property("rowCount").toInt() == kProbes &&
                   rows.size() == static_cast<std::size_t>(kProbes) &&
                   std::all_of(rows.begin(), rows.end(), [&](const auto& rRow) { return rRow.size() == cellsPerRow; });
        })) << rows.size() << " rows";
        for (const std::vector<QQuickItem*>& rRow : rows)
        {
            const int probe = rRow.front()->property("text").toInt();
            SCOPED_TRACE(probe);
            for (std::size_t cell = 1; cell < rRow.size(); ++cell)
            {
                const QColor color = rRow[cell]->property("color").value<QColor>();
                EXPECT_EQ(color == light, !rCase.measured(probe))
                    << rRow[cell]->property("text").toString().toStdString() << " in " << color.name().toStdString();
            }
        }
        if (rCase.shot)
        {
            // Shown once the columns share the table's width.
            waitFor([] { return item("measurementsTable")->property("wideColumnWidth").toReal() > 105; });
            screenshot(rCase.shot);
        }
    }
}

// The mapping page has no probe list of its own: the probe chosen on the
// other pages stays stored through its runs.
TEST_F(FieldMappingPageWindowTest, AMappingRunKeepsTheStoredProbeChoice)
{
    CUserPreferences* pUser = CApplication::instance()->Services()->Preferences()->getUserPreferences();
    pUser->setSelectedProbeNumber(5);
    CFieldMappingOperation* pOperation = openMappingPage();
    ASSERT_NE(pOperation, nullptr);
    fullRange(pOperation->getRangeParameters());
    ASSERT_TRUE(measure(pOperation));
    EXPECT_EQ(pUser->getSelectedProbeNumber(), 5);
    EXPECT_EQ(pOperation->getProbeParameters()->getSelectedProbeNumber(), 5);
}
} // namespace
