/*
 * Builds axis labels by adding the value to an origin and printing the sum. A new origin marks the
 * formatter dirty so that the labels are made anew, and createNewInstance with populateCopy
 * carries the origin into the copies Qt Data Visualization formats with.
 */
#include "gui/viewmodel/Charts/Date3DAxisFormatter.h"

#include <QDate>
#include <QTime>

#include <cmath>

CDate3DAxisFormatter::CDate3DAxisFormatter(QObject* pParent)
    : QValue3DAxisFormatter(pParent), m_originMeasDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime)
{
}

void CDate3DAxisFormatter::setoriginMeasDateTime(const QDateTime& rOrigin)
{
    if (m_originMeasDateTime == rOrigin)
        return;
    m_originMeasDateTime = rOrigin;
    markDirty(true);
    emit originMeasDateTimeChanged();
}

QtDataVisualization::QValue3DAxisFormatter* CDate3DAxisFormatter::createNewInstance() const
{
    return new CDate3DAxisFormatter();
}

void CDate3DAxisFormatter::populateCopy(QtDataVisualization::QValue3DAxisFormatter& rCopy) const
{
    QValue3DAxisFormatter::populateCopy(rCopy);
    // The cast holds because createNewInstance makes copies of this very type.
    static_cast<CDate3DAxisFormatter&>(rCopy).m_originMeasDateTime = m_originMeasDateTime;
}

QString CDate3DAxisFormatter::stringForValue(qreal value, const QString& rFormat) const
{
    // Negative values and NaN fail the comparison and give the origin itself; fractions are cut,
    // so 1500.7 adds 1500 ms.
    const qint64 milliseconds = value > 0.0 ? static_cast<qint64>(value) : 0;
    return m_originMeasDateTime.addMSecs(milliseconds).toString(rFormat);
}
