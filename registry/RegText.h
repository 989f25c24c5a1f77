#pragma once
// The registry as text, for the tarnwell-reg tool: key names with their hive
// ("HKCU\Software\..."), value lines for query, and the export format that
// import reads back.
#include "RegistryStore.h"

#include <QString>
#include <QTextStream>
#include <cstdint>
#include <optional>

namespace registry {

struct FullKey {
    std::uint32_t hive = 0;
    QString path; // relative to the hive; empty for the hive itself
};

// "HKCU\Software\X" or "HKEY_CURRENT_USER\Software\X", any letter case.
std::optional<FullKey> ParseFullKey(const QString& text);
// The long hive name: "HKEY_CURRENT_USER".
QString HiveName(std::uint32_t hive);

// "NAME<TAB>TYPE<TAB>DATA": the default value is named "*", a number is in decimal.
QString QueryLine(const RegValue& value);

// Writes the key tree below `key` (the key included) in export form. Keys
// deeper than the registry allows are left out and counted in `deeperLeftOut`.
// False when the key does not exist.
bool ExportTree(RegistryStore& store, const FullKey& key, QTextStream& out, int* deeperLeftOut = nullptr);

// Reads an export and writes it into the store. The whole text is checked
// before anything is written, and it is written in one transaction; on a
// fault nothing is written and `error` says which line is wrong.
bool ImportText(RegistryStore& store, const QString& text, QString* error);

} // namespace registry
