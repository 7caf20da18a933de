/*
 * Checks the log from single message to filtered view. Messages are shared objects that go into a
 * list model, one at a time or as a batch, and a proxy on top shows those that reach a minimum
 * level and contain a text. The tests compare roles, row numbers and signal counts, while model
 * testers on the list and on the proxy watch each row change.
 */
#include "gui/viewmodel/LogFilterProxyModel.h"
#include "gui/viewmodel/LogMessage.h"
#include "gui/viewmodel/LogMessageList.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>

namespace
{
// The timestamp stays as the constructor set it; a test that compares times has to set its own.
std::shared_ptr<CLogMessage> entry(CLogMessage::eLevel level, const QString& rText)
{
    auto pMessage = std::make_shared<CLogMessage>();
    pMessage->setLevel(level);
    pMessage->setMessage(rText);
    return pMessage;
}

TEST(LogMessageTest, SettersSignalOnlyChanges)
{
    CLogMessage message;
    EXPECT_EQ(message.getLevel(), CLogMessage::DEBUG);
    EXPECT_TRUE(message.getMessage().isEmpty());
    // The default timestamp is the time of construction, so a difference of up to one second in
    // either direction is allowed.
    EXPECT_LE(qAbs(message.getTimestamp().msecsTo(QDateTime::currentDateTime())), 1000);

    QSignalSpy level(&message, &CLogMessage::LevelChanged);
    QSignalSpy text(&message, &CLogMessage::MessageChanged);
    QSignalSpy time(&message, &CLogMessage::TimestampChanged);
    const QDateTime when = QDateTime(QDate(2022, 3, 4), QTime(10, 11, 12, 345));
    // The second round sets the same values again and must stay silent, which leaves each count at
    // one.
    for (int round = 0; round < 2; ++round)
    {
        message.setLevel(CLogMessage::CRITICAL);
        message.setMessage(QStringLiteral("Probe 3 lost"));
        message.setTimestamp(when);
    }
    EXPECT_EQ(level.count(), 1);
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(time.count(), 1);

    const CLogMessage stamped(CLogMessage::WARNING, QStringLiteral("Probe 2 slow"), when);
    EXPECT_EQ(stamped.getLevel(), CLogMessage::WARNING);
    EXPECT_EQ(stamped.getMessage(), QStringLiteral("Probe 2 slow"));
    EXPECT_EQ(stamped.getTimestamp(), when);
}

TEST(LogMessageListTest, RolesOfAppendedRows)
{
    CLogMessageList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(list.roleNames(),
              (QHash<int, QByteArray>{{1, "timestamp"}, {2, "level"}, {3, "message"}}));

    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    auto pFirst = entry(CLogMessage::WARNING, QStringLiteral("first"));
    pFirst->setTimestamp(QDateTime(QDate(2022, 3, 4), QTime(10, 11, 12, 345)));
    list.append(pFirst);
    list.append(entry(CLogMessage::INFO, QStringLiteral("second")));
    // A null entry adds no row and sends no signal, so the list stays at two rows and two
    // insertions.
    list.append(nullptr);
    ASSERT_EQ(list.rowCount(), 2);
    ASSERT_EQ(inserted.count(), 2);
    // The arguments of rowsInserted are the parent, the first row and the last row, so a single
    // appended message has the same number twice.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 1);

    const QModelIndex first = list.index(0);
    EXPECT_EQ(first.data(1).toString(), QStringLiteral("2022-03-04T10:11:12.345"));
    // Levels are handed out as plain numbers: WARNING is 2 here, and FATAL is 4 further down.
    EXPECT_EQ(first.data(2).toInt(), 2);
    EXPECT_EQ(first.data(3).toString(), QStringLiteral("first"));
    EXPECT_FALSE(first.data(Qt::DisplayRole).isValid());
    EXPECT_EQ(list.index(1).data(3).toString(), QStringLiteral("second"));
    EXPECT_FALSE(list.index(2).isValid());

    // A batch is one insertion of its rows, in order.
    list.append({entry(CLogMessage::DEBUG, QStringLiteral("third")), nullptr,
                 entry(CLogMessage::FATAL, QStringLiteral("fourth"))});
    // An empty batch must not announce an insertion. The type is spelled out because bare braces
    // could also stand for a null message pointer.
    list.append(std::vector<std::shared_ptr<CLogMessage>>{});
    ASSERT_EQ(list.rowCount(), 4);
    // The null inside the batch was skipped: two messages arrive as one insertion covering rows 2
    // to 3.
    ASSERT_EQ(inserted.count(), 3);
    EXPECT_EQ(inserted.at(2).at(1).toInt(), 2);
    EXPECT_EQ(inserted.at(2).at(2).toInt(), 3);
    EXPECT_EQ(list.index(2).data(3).toString(), QStringLiteral("third"));
    EXPECT_EQ(list.index(3).data(2).toInt(), 4);
}

TEST(LogFilterProxyModelTest, MinimumLevelAndTextTogether)
{
    CLogMessageList list;
    CLogFilterProxyModel proxy;
    // Attached before the source model is set, so the tester also covers the proxy's change from
    // no source to the list.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&list);
    list.append(entry(CLogMessage::DEBUG, QStringLiteral("probe debug")));
    list.append(entry(CLogMessage::INFO, QStringLiteral("Probe array found")));
    list.append(entry(CLogMessage::WARNING, QStringLiteral("probe 4 unlocked")));
    list.append(entry(CLogMessage::CRITICAL, QStringLiteral("Instrument lost")));
    list.append(entry(CLogMessage::FATAL, QStringLiteral("PROBE ROM unreadable")));
    list.append(entry(CLogMessage::WARNING, QStringLiteral("Field search done")));

    // Reads the texts through the proxy in its own row order, so the comparisons check the order
    // as well as the selection.
    const auto shown = [&proxy] {
        QStringList texts;
        for (int row = 0; row < proxy.rowCount(); ++row)
            texts << proxy.index(row, 0).data(CLogMessageList::MessageRole).toString();
        return texts;
    };
    // Both conditions must hold for a row to show. With level 2 and "probe", the debug and info
    // entries fall out by level and "Instrument lost" by text, while "PROBE ROM unreadable" stays
    // because case is ignored.
    const struct
    {
        int minLevel;
        const char* filter;
        QStringList expected;
    } kCases[] = {
        {1, "", {"Probe array found", "probe 4 unlocked", "Instrument lost", "PROBE ROM unreadable", "Field search done"}},
        {0, "", {"probe debug", "Probe array found", "probe 4 unlocked", "Instrument lost", "PROBE ROM unreadable",
                 "Field search done"}},
        {2, "", {"probe 4 unlocked", "Instrument lost", "PROBE ROM unreadable", "Field search done"}},
        {2, "probe", {"probe 4 unlocked", "PROBE ROM unreadable"}},
        {1, "probe", {"Probe array found", "probe 4 unlocked", "PROBE ROM unreadable"}},
        {4, "", {"PROBE ROM unreadable"}},
        {1, "a.*", {}}, // a fixed string, not a pattern
        {5, "", {}},
    };
    QSignalSpy minLevelChanged(&proxy, &CLogFilterProxyModel::MinLevelChanged);
    for (const auto& rCase : kCases)
    {
        // Both settings are given in each case, since the proxy keeps those of the case before.
        proxy.setMinLevel(rCase.minLevel);
        proxy.setFilterString(QString::fromLatin1(rCase.filter));
        EXPECT_EQ(shown(), rCase.expected) << rCase.minLevel << " " << rCase.filter;
    }
    // The levels run 1, 0, 2, 2, 1, 4, 1, 5. Six signals fit a proxy that starts at level 1: the
    // first call and the repeated 2 change nothing, the other six do.
    EXPECT_EQ(minLevelChanged.count(), 6);
    // Rows appended later go through the same filter.
    proxy.setMinLevel(2);
    proxy.setFilterString(QStringLiteral("probe"));
    // The first of these passes both conditions; the second contains the text but is below level
    // 2, so just one row is added.
    list.append(entry(CLogMessage::CRITICAL, QStringLiteral("probe 7 gone")));
    list.append(entry(CLogMessage::INFO, QStringLiteral("probe 8 fine")));
    EXPECT_EQ(shown(), (QStringList{"probe 4 unlocked", "PROBE ROM unreadable", "probe 7 gone"}));
}
} // namespace
