#pragma once

// Warnings of the QML engine since the last take(): a control that only half
// works often says so here and nowhere else.

#include <QList>
#include <QObject>
#include <QQmlError>
#include <QStringList>

class CQmlWarningLog : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE QStringList take()
    {
        QStringList warnings;
        warnings.swap(m_warnings);
        return warnings;
    }

public slots:
    void onWarnings(const QList<QQmlError>& rWarnings)
    {
        for (const QQmlError& rWarning : rWarnings)
            m_warnings << rWarning.toString();
    }

private:
    QStringList m_warnings;
};
