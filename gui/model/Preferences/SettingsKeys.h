#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <vector>

class QObject;
class QSettings;

namespace Preferences
{
// How one INI key maps onto the property of the same name.
enum class eKeyKind
{
    Value,        // stored as the property's own type
    SlashPath,    // text; every "\" becomes "/" on read and on write
    LegacyFormat, // CUtils::eLegacyHolFormat as its name
    Parity,       // serial parity as its name
    StopBits,     // serial stop bits as "1" or "2"
    DataBits,     // serial data bits as "7" or "8"
    Handshake,    // serial handshake as its name
    Unit,         // CUnit::UnitType as its label; unknown texts read as UNKNOWN
    LoadOnly      // read into the property, never written
};

struct sKey
{
    const char* group;            // nullptr: the file's general section
    const char* key;
    eKeyKind kind;
    const char* property = nullptr; // nullptr: same name as the key
};

// Keys whose text the last load did not understand ("Group/Key"), with the
// value their property kept then. A save leaves such a key as the file has it
// while the property still holds that value, so a setting nobody changed is
// never replaced by a default.
using tUnreadKeys = QHash<QString, QVariant>;

// Read every key that exists in the file into its property. A missing key, or
// a text that does not convert to the property's type or enumeration, leaves
// the property as it is; the latter is noted in rUnread.
void loadKeys(QSettings& rSettings, QObject& rTarget, const std::vector<sKey>& rKeys, tUnreadKeys& rUnread);

// Write every key but the load-only ones and the unread ones (above). An
// enumeration value without a name leaves its key as it was, except units,
// which are always written (an empty label for a unit without one).
void saveKeys(QSettings& rSettings, const QObject& rSource, const std::vector<sKey>& rKeys, tUnreadKeys& rUnread);

// Read one key into its property, as loadKeys does.
void loadKey(QSettings& rSettings, QObject& rTarget, const sKey& rKey, tUnreadKeys& rUnread);
} // namespace Preferences
