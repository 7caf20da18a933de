/*
 * Exposes the operation, the instrument's probes and the selected one to QML, along with the start
 * and stop of a ramp. The probe list is built anew on each read, so QML learns of another array
 * only through ProbePropertiesChanged.
 */
#pragma once

#include "gui/viewmodel/OperationViewModel.h"

#include <QList>
#include <QLoggingCategory>

class CFieldRampingOperation;

// The field-ramping page: the probe that follows the ramp, its limits, and a
// stop that keeps the target without asking.
class CFieldRampingOperationViewModel : public COperationViewModel
{
    Q_OBJECT
    Q_PROPERTY(CFieldRampingOperation* Operation READ getOperation CONSTANT)
    Q_PROPERTY(QList<QObject*> ProbeProperties READ ProbeProperties NOTIFY ProbePropertiesChanged)
    Q_PROPERTY(int SelectedProbeIndex READ getSelectedProbeIndex WRITE setSelectedProbeIndex NOTIFY
                   SelectedProbeIndexChanged)

public:
    CFieldRampingOperationViewModel(CFieldRampingOperation* pOperation, QQmlContext* pRootContext,
                                    QObject* pParent = nullptr);

    CFieldRampingOperation* getOperation() const { return m_pOperation; }
    int getSelectedProbeIndex() const { return m_selectedProbeIndex; }
    void setSelectedProbeIndex(int index);

    QString pageId() const override { return QStringLiteral("ramping"); }
    void loadParameters() override;
    void saveParameters() override;

    // Lists the instrument's own probe objects, not copies; empty without an instrument.
    Q_INVOKABLE QList<QObject*> ProbeProperties() const;
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

signals:
    void SelectedProbeIndexChanged();
    void ProbePropertiesChanged();
    void paInfoChanged();

public slots:
    void onNewPAInfo();

private:
    // Changes nothing when the stored probe is not found.
    void selectStoredProbe();
    void loadLimits();

    CFieldRampingOperation* const m_pOperation;
    // An index into ProbeProperties, not a probe number; -1 means that no probe is selected.
    int m_selectedProbeIndex = -1;
};

Q_DECLARE_LOGGING_CATEGORY(lcFieldRampingOperationViewModel)
