#pragma once

#include <QObject>
#include <QString>

// Base of every page view model. The main view model creates one when its
// page opens, calls attach() once, and deletes it when the page is left.
class CPageViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ getName CONSTANT)

public:
    explicit CPageViewModel(QObject* pParent = nullptr) : QObject(pParent) {}

    // The page's view name; the main menu marks its current entry with it.
    QString getName() const { return m_name; }

public slots:
    // The page identifier, also the name of its help page.
    virtual QString pageId() const = 0;
    virtual void attach() {}

protected:
    // Set once by each subclass constructor.
    QString m_name;
};
