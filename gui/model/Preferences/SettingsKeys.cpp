#include "gui/model/Preferences/SettingsKeys.h"

#include "gui/app/Utils.h"

#include <QMetaProperty>
#include <QObject>
#include <QSettings>
#include <QVariant>

namespace Preferences
{
namespace
{
using tToText = bool (*)(int, QString&);
using tFromText = bool (*)(const QString&, int&);

struct sTextForm
{
    tToText toText;
    tFromText fromText;
};

// Text conversions of the enumerations kept as names; nullptr for other kinds.
const sTextForm* textForm(eKeyKind kind)
{
    static const sTextForm kLegacy = {&CUtils::legacyFormatToText, &CUtils::textToLegacyFormat};
    static const sTextForm kParity = {&CUtils::parityToText, &CUtils::textToParity};
    static const sTextForm kStopBits = {&CUtils::stopBitsToText, &CUtils::textToStopBits};
    static const sTextForm kDataBits = {&CUtils::dataBitsToText, &CUtils::textToDataBits};
    static const sTextForm kHandshake = {&CUtils::handshakeToText, &CUtils::textToHandshake};
    switch (kind)
    {
    case eKeyKind::LegacyFormat:
        return &kLegacy;
    case eKeyKind::Parity:
        return &kParity;
    case eKeyKind::StopBits:
        return &kStopBits;
    case eKeyKind::DataBits:
        return &kDataBits;
    case eKeyKind::Handshake:
        return &kHandshake;
    default:
        return nullptr;
    }
}

const char* propertyName(const sKey& rKey)
{
    return rKey.property ? rKey.property : rKey.key;
}

QMetaProperty metaProperty(const QObject& rObject, const sKey& rKey)
{
    const QMetaObject* pMeta = rObject.metaObject();
    const int index = pMeta->indexOfProperty(propertyName(rKey));
    Q_ASSERT_X(index >= 0, "Preferences::metaProperty", rKey.key);
    return pMeta->property(index);
}

// Scopes the settings object to a key's group for the lifetime of the guard.
class CGroupGuard
{
public:
    CGroupGuard(QSettings& rSettings, const char* pGroup) : m_rSettings(rSettings), m_active(pGroup != nullptr)
    {
        if (m_active)
            m_rSettings.beginGroup(QLatin1String(pGroup));
    }
    ~CGroupGuard()
    {
        if (m_active)
            m_rSettings.endGroup();
    }
    CGroupGuard(const CGroupGuard&) = delete;
    CGroupGuard& operator=(const CGroupGuard&) = delete;

private:
    QSettings& m_rSettings;
    bool m_active;
};

QString slashed(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
} // namespace

void loadKey(QSettings& rSettings, QObject& rTarget, const sKey& rKey)
{
    CGroupGuard group(rSettings, rKey.group);
    const QString key = QLatin1String(rKey.key);
    if (!rSettings.contains(key))
        return;
    const QMetaProperty property = metaProperty(rTarget, rKey);
    QVariant value = rSettings.value(key);

    if (const sTextForm* pForm = textForm(rKey.kind))
    {
        int number = 0;
        if (pForm->fromText(value.toString(), number))
            property.write(&rTarget, number);
        return;
    }
    switch (rKey.kind)
    {
    case eKeyKind::Unit:
        property.write(&rTarget, static_cast<int>(CUtils().textToUnit(value.toString())));
        return;
    case eKeyKind::SlashPath:
        property.write(&rTarget, slashed(value.toString()));
        return;
    default:
        // A value that does not convert (a word in a number key) keeps the
        // current value rather than turning it into 0.
        if (value.convert(property.userType()))
            property.write(&rTarget, value);
        return;
    }
}

void loadKeys(QSettings& rSettings, QObject& rTarget, const std::vector<sKey>& rKeys)
{
    for (const sKey& rKey : rKeys)
        loadKey(rSettings, rTarget, rKey);
}

void saveKeys(QSettings& rSettings, const QObject& rSource, const std::vector<sKey>& rKeys)
{
    for (const sKey& rKey : rKeys)
    {
        if (rKey.kind == eKeyKind::LoadOnly)
            continue;
        CGroupGuard group(rSettings, rKey.group);
        const QString key = QLatin1String(rKey.key);
        const QVariant value = metaProperty(rSource, rKey).read(&rSource);

        if (const sTextForm* pForm = textForm(rKey.kind))
        {
            QString text;
            if (pForm->toText(value.toInt(), text))
                rSettings.setValue(key, text);
            continue;
        }
        switch (rKey.kind)
        {
        case eKeyKind::Unit:
            rSettings.setValue(key, CUtils::unitTypeLabel(value.toInt()));
            break;
        case eKeyKind::SlashPath:
            rSettings.setValue(key, slashed(value.toString()));
            break;
        default:
            rSettings.setValue(key, value);
            break;
        }
    }
}
} // namespace Preferences
