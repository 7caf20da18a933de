/*
 * Serves a flat, one-column list of instrument copies to views through named roles.
 * addInstrument() and clear() change the vector between the model's begin and end calls, which
 * keeps attached views in step with rowCount(). data() composes the label from the stored entry on
 * each request, so no text has to be refreshed when the list changes.
 */
#include "gui/viewmodel/InstrumentsList.h"

int CInstrumentsList::rowCount(const QModelIndex& rParent) const
{
    return rParent.isValid() ? 0 : m_Instruments.size();
}

QVariant CInstrumentsList::data(const QModelIndex& rIndex, int role) const
{
    if (rIndex.parent().isValid() || rIndex.column() != 0 || rIndex.row() < 0 || rIndex.row() >= m_Instruments.size())
        return QVariant();
    const CConnectedInstrument& rInstrument = m_Instruments.at(rIndex.row());
    const QString label =
        rInstrument.displayName() + QStringLiteral(" (") + interfaceText(rInstrument.interface()) + QLatin1Char(')');
    switch (role)
    {
    case DisplayLabel:
        return label;
    case Interface:
        return static_cast<int>(rInstrument.interface());
    case DisplayDefaultLabel:
        // The position decides, not the content: row 0 reads "None" here while its DisplayLabel
        // still gives name and interface; row 1 gives the same text for both roles.
        return rIndex.row() == 0 ? QStringLiteral("None") : label;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> CInstrumentsList::roleNames() const
{
    return {{DisplayLabel, "DisplayLabel"}, {Interface, "Interface"}, {DisplayDefaultLabel, "DisplayDefaultLabel"}};
}

void CInstrumentsList::addInstrument(const CConnectedInstrument& rInstrument)
{
    // Both bounds are the old size because one row is appended: with 3 entries stored, row 3 is
    // announced.
    beginInsertRows(QModelIndex(), m_Instruments.size(), m_Instruments.size());
    m_Instruments.append(rInstrument);
    endInsertRows();
}

void CInstrumentsList::clear()
{
    if (m_Instruments.isEmpty())
        return;
    beginResetModel();
    m_Instruments.clear();
    endResetModel();
}

QString CInstrumentsList::interfaceText(int interface)
{
    switch (interface)
    {
    case InstrumentInterface::Unknown:
        return QStringLiteral("Unknown interface");
    case InstrumentInterface::USB:
        return QStringLiteral("USB");
    case InstrumentInterface::Ethernet:
        return QStringLiteral("Ethernet");
    case InstrumentInterface::Serial:
        return QStringLiteral("Serial");
    default:
        return QString();
    }
}
