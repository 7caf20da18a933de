#pragma once

#include "gui/model/Instrument/InstrumentSupervisor.h"

#include <QAbstractListModel>
#include <QHash>
#include <QVector>

// Copies of the supervisor's instrument entries, as the connection page lists
// them. The default-instrument list starts with an empty entry, shown as
// "None" through DisplayDefaultLabel.
class CInstrumentsList : public QAbstractListModel
{
    Q_OBJECT

public:
    enum eRoles
    {
        DisplayLabel = Qt::UserRole + 1,
        Interface,
        DisplayDefaultLabel
    };
    Q_ENUM(eRoles)

    explicit CInstrumentsList(QObject* pParent = nullptr) : QAbstractListModel(pParent) {}

    int rowCount(const QModelIndex& rParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& rIndex, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void addInstrument(const CConnectedInstrument& rInstrument);
    void clear();

    // "USB", "Ethernet", ...; empty for a value outside the enumeration.
    static QString interfaceText(int interface);

private:
    QVector<CConnectedInstrument> m_Instruments;
};
