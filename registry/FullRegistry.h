#pragma once
// The one way both programs read and write the registry. Every call opens the
// key it needs, does its work and closes the key again; no handle outlives a
// call. Failures never reach the caller as errors: a read falls back to the
// caller's default, the other operations answer a success flag.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace FullRegistry {

// The predefined root keys, by their handle values.
enum Hive : std::uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
};

// Orientation of the value table of GetRegStrings.
enum class TableOrientation {
    ColumnRow, // table[column][row]: table[0] the names, table[1] the data
    RowColumn, // table[row][column]: one {name, data} pair per value
};
using ValueTable = QList<QStringList>;

// The value's text, or `defaultText` when the key or value is missing or empty.
// The name "*" or "" is the key's default value.
QString GetRegValue(std::uint32_t hive, const QString& keyPath, const QString& valueName,
                    const QString& defaultText);

// Writes `data` as text, or with `asNumber` the number it begins with,
// rounded half to even, as a 32-bit number. Creates missing keys.
bool SetRegValue(std::uint32_t hive, const QString& keyPath, const QString& valueName, const QString& data,
                 bool asNumber = false);

// Deletes one value ("*" = the default value), or with an empty name the key
// and everything below it. A first-level key (no "\" in its path) is refused
// with a message.
bool DeleteRegEntry(std::uint32_t hive, const QString& keyPath, const QString& valueName);

// Every text value of the key, in enumeration order; empty when there is none.
ValueTable GetRegStrings(std::uint32_t hive, const QString& keyPath,
                         TableOrientation orientation = TableOrientation::RowColumn);

// Key-tree deletion, in its steps. DeleteKeyTree deletes the key and
// everything below it in one transaction, all or nothing.
bool DeleteKeyTree(std::uint32_t hive, const QString& keyPath);
QStringList CollectKeyTree(std::uint32_t hive, const QString& keyPath);
QStringList ListSubKeyNames(std::uint32_t hive, const QString& keyPath);

// Runs `work`, whose reads and writes of this thread go to the store as one
// transaction: every write is kept when `work` answers true and each write
// succeeded, else none is. `work` must not turn the event loop: the store
// stays locked for other programs until it returns.
bool WriteTogether(const std::function<bool()>& work);

// One line describing why the registry store cannot be used (not a database,
// read-only, cannot be created); empty when it is usable. While it cannot be
// used, reads give their defaults and writes fail, and the file stays untouched.
// Once after a damaged store was set aside and started afresh, the line says
// that and where the copy is; the store is usable then.
QString StoreProblem();

} // namespace FullRegistry
