#pragma once

#include <QtGlobal>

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

// Read every key that exists in the file into its property. A missing key, or
// a text that does not convert to the property's type or enumeration, leaves
// the property as it is.
void loadKeys(QSettings& rSettings, QObject& rTarget, const std::vector<sKey>& rKeys);

// Write every key but the load-only ones. An enumeration value without a name
// leaves its key as it was, except units, which are always written (an empty
// label for a unit without one).
void saveKeys(QSettings& rSettings, const QObject& rSource, const std::vector<sKey>& rKeys);

// Read one key into its property, as loadKeys does.
void loadKey(QSettings& rSettings, QObject& rTarget, const sKey& rKey);
} // namespace Preferences
