#include "gui/model/RecordFiles/RecordText.h"

#include "gui/app/Utils.h"

#include <algorithm>

namespace
{
bool allowedInXml(char32_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}
} // namespace

QString RecordFiles::cleanXmlText(const QString& rText)
{
    QString clean;
    clean.reserve(rText.size());
    for (int i = 0; i < rText.size(); ++i)
    {
        const QChar c = rText.at(i);
        if (c.isHighSurrogate() && i + 1 < rText.size() && rText.at(i + 1).isLowSurrogate())
        {
            clean.append(c);
            clean.append(rText.at(++i));
            continue;
        }
        if (!c.isSurrogate() && allowedInXml(c.unicode()))
            clean.append(c);
    }
    return clean;
}

QString RecordFiles::fixed(double value, int decimals)
{
    return QString::number(value, 'f', std::max(0, decimals));
}

QString RecordFiles::fixedForUnit(double value, CUnit::UnitType unit)
{
    return fixed(value, CUtils::decimalPlacesForUnit(unit));
}

QString RecordFiles::shortest(double value)
{
    return QString::number(value, 'g', 6);
}
