#include "gui/model/Preferences/SettingsKeys.h"

#include "gui/app/Utils.h"

#include <QFile>
#include <QMetaProperty>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <cmath>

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

enum class eRead
{
    Absent,
    Read,
    NotUnderstood
};

QString keyId(const sKey& rKey)
{
    const QString key = QLatin1String(rKey.key);
    return rKey.group ? QLatin1String(rKey.group) + QLatin1Char('/') + key : key;
}

// The value of the key as it stands in the INI file, before Qt unescapes it;
// false when the file or the key is not there.
bool rawIniValue(const QString& rFileName, const sKey& rKey, QString& rValue)
{
    QFile file(rFileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString wantedSection = rKey.group ? QLatin1String(rKey.group) : QStringLiteral("General");
    const QString wantedKey = QLatin1String(rKey.key);
    QString section;
    bool found = false;
    while (!file.atEnd())
    {
        // Qt reads INI files without a codec as Latin-1 too.
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
        {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && section == wantedSection && line.left(equals).trimmed() == wantedKey)
        {
            rValue = line.mid(equals + 1).trimmed();
            found = true; // the last one counts, as with Qt
        }
    }
    return found;
}

// Qt's INI reader splits an unquoted text at its commas and drops the spaces
// around them, so a hand-written path with a comma arrives in pieces. A text
// setting means the whole line: take it as written when it holds nothing Qt
// would unescape (and Qt's pieces agree with it), else join the pieces back
// with the usual ", ".
QString wholeText(const QSettings& rSettings, const sKey& rKey, const QStringList& rPieces)
{
    QString raw;
    if (rawIniValue(rSettings.fileName(), rKey, raw) && !raw.contains(QLatin1Char('"')) &&
        !raw.contains(QLatin1Char('\\')) && !raw.contains(QLatin1Char(';')))
    {
        QStringList rawPieces = raw.split(QLatin1Char(','));
        for (QString& rPiece : rawPieces)
            rPiece = rPiece.trimmed();
        if (rawPieces == rPieces)
            return raw;
    }
    return rPieces.join(QStringLiteral(", "));
}

eRead readKey(QSettings& rSettings, QObject& rTarget, const sKey& rKey)
{
    CGroupGuard group(rSettings, rKey.group);
    const QString key = QLatin1String(rKey.key);
    if (!rSettings.contains(key))
        return eRead::Absent;
    const QMetaProperty property = metaProperty(rTarget, rKey);
    QVariant value = rSettings.value(key);

    if (const sTextForm* pForm = textForm(rKey.kind))
    {
        int number = 0;
        if (!pForm->fromText(value.toString(), number))
            return eRead::NotUnderstood;
        property.write(&rTarget, number);
        return eRead::Read;
    }
    if (rKey.kind == eKeyKind::Unit)
    {
        // Every text names a unit, UNKNOWN included.
        property.write(&rTarget, static_cast<int>(CUtils().textToUnit(value.toString())));
        return eRead::Read;
    }
    if (property.userType() == QMetaType::QString && value.userType() == QMetaType::QStringList)
        value = wholeText(rSettings, rKey, value.toStringList());
    if (rKey.kind == eKeyKind::SlashPath)
    {
        property.write(&rTarget, slashed(value.toString()));
        return eRead::Read;
    }
    // A value that does not convert (a word in a number key) keeps the
    // current value rather than turning it into 0.
    if (!value.convert(property.userType()))
        return eRead::NotUnderstood;
    property.write(&rTarget, value);
    return eRead::Read;
}

bool sameValue(const QVariant& rA, const QVariant& rB)
{
    if (rA.userType() == QMetaType::Double && rB.userType() == QMetaType::Double)
    {
        const double a = rA.toDouble();
        const double b = rB.toDouble();
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    return rA == rB;
}
} // namespace

void loadKey(QSettings& rSettings, QObject& rTarget, const sKey& rKey, tUnreadKeys& rUnread)
{
    if (readKey(rSettings, rTarget, rKey) == eRead::NotUnderstood)
        rUnread.insert(keyId(rKey), metaProperty(rTarget, rKey).read(&rTarget));
    else
        rUnread.remove(keyId(rKey));
}

void loadKeys(QSettings& rSettings, QObject& rTarget, const std::vector<sKey>& rKeys, tUnreadKeys& rUnread)
{
    for (const sKey& rKey : rKeys)
        loadKey(rSettings, rTarget, rKey, rUnread);
}

void saveKeys(QSettings& rSettings, const QObject& rSource, const std::vector<sKey>& rKeys, tUnreadKeys& rUnread)
{
    for (const sKey& rKey : rKeys)
    {
        if (rKey.kind == eKeyKind::LoadOnly)
            continue;
        const QVariant value = metaProperty(rSource, rKey).read(&rSource);
        const auto unread = rUnread.find(keyId(rKey));
        if (unread != rUnread.end())
        {
            if (sameValue(value, unread.value()))
                continue;
            rUnread.erase(unread);
        }
        CGroupGuard group(rSettings, rKey.group);
        const QString key = QLatin1String(rKey.key);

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
