#pragma once
// A persistent store with the registry's semantics: hives, keys below them
// named case-insensitively but kept as written, typed values (REG_SZ,
// REG_DWORD, or any other type as raw bytes), the default value under the
// empty name, and enumeration in creation order.
//
// One SQLite database per user, in WAL mode; every call is one transaction,
// so both programs can use it at once and a crash or kill in the middle of a
// write leaves either the old or the new state. The database lives at
// $TARNWELL_REGISTRY when that is set, else in the user's XDG data folder.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace registry {

enum ValueType : std::uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
};

struct RegValue {
    QString name;
    std::uint32_t type = REG_NONE;
    QByteArray data;
};

// A key, as found by OpenKey or CreateKey: valid only within the call that
// found it, like an open handle.
struct KeyRef {
    std::int64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

class RegistryStore {
public:
    // The store of this thread for the current database location. Never null;
    // check Problem() before relying on it.
    static RegistryStore& Current();
    // Where the database is: $TARNWELL_REGISTRY, or <XDG data>/Tarnwell/registry.db.
    static QString DefaultLocation();

    explicit RegistryStore(QString path);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    const QString& Path() const { return m_Path; }
    // One line saying why the store cannot be used; empty when it can.
    QString Problem();

    // Key paths are relative to the hive, components joined by "\"; the empty
    // path is the hive itself. An empty component makes the path invalid.
    std::optional<KeyRef> OpenKey(std::uint32_t hive, const QString& keyPath);
    std::optional<KeyRef> CreateKey(std::uint32_t hive, const QString& keyPath);

    std::optional<RegValue> QueryValue(std::uint32_t hive, const QString& keyPath, const QString& name);
    bool SetValue(std::uint32_t hive, const QString& keyPath, const RegValue& value);
    bool DeleteValue(std::uint32_t hive, const QString& keyPath, const QString& name);
    // Deletes a key that has no subkeys, with its values; fails for a key with
    // subkeys and for a hive.
    bool DeleteKey(std::uint32_t hive, const QString& keyPath);

    // Enumeration in creation order; nullopt when the key cannot be opened.
    std::optional<QStringList> SubKeyNames(std::uint32_t hive, const QString& keyPath);
    std::optional<QList<RegValue>> Values(std::uint32_t hive, const QString& keyPath);

    static bool IsHive(std::uint32_t hive);

    struct Impl; // the connection and its prepared statements

private:
    Impl* d;
    QString m_Path;
};

} // namespace registry
