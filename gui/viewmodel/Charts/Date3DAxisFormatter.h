#pragma once

#include <QDateTime>
#include <QtDataVisualization/QValue3DAxisFormatter>

// Labels of the 3D chart's time axis: a value is milliseconds after the origin
// (the first measurement's local time), written in the axis's label format.
class CDate3DAxisFormatter : public QtDataVisualization::QValue3DAxisFormatter
{
    Q_OBJECT

    Q_PROPERTY(QDateTime originMeasDateTime READ getoriginMeasDateTime WRITE setoriginMeasDateTime NOTIFY
                   originMeasDateTimeChanged)

public:
    explicit CDate3DAxisFormatter(QObject* pParent = nullptr);

    QDateTime getoriginMeasDateTime() const { return m_originMeasDateTime; }
    void setoriginMeasDateTime(const QDateTime& rOrigin);

signals:
    void originMeasDateTimeChanged();

protected:
    QtDataVisualization::QValue3DAxisFormatter* createNewInstance() const override;
    void populateCopy(QtDataVisualization::QValue3DAxisFormatter& rCopy) const override;
    QString stringForValue(qreal value, const QString& rFormat) const override;

private:
    QDateTime m_originMeasDateTime;
};
