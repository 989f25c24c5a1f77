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
//
// The store's locks belong to the descriptors SQLite opens, not to the
// process, so nothing else the process does with the files (opening and
// closing them to sniff their type, say) can release them. A store found
// damaged when it is opened is copied beside itself and started afresh.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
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

    // What opening a damaged store does: copy it beside itself and start
    // afresh (the programs), or read what can be read (the repair tool).
    enum class Damaged { SetAside, ReadAsIs };
    // The deepest key the registry allows, in levels below the hive.
    static constexpr int kMaxDepth = 512;

    explicit RegistryStore(QString path, Damaged onDamage = Damaged::SetAside);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    const QString& Path() const { return m_Path; }
    // One line saying why the store cannot be used; empty when it can.
    QString Problem();
    // Once, after the store was found damaged when it was opened: one line
    // saying so and where the copy is. Empty otherwise.
    QString TakeNotice();
    // Why a key path cannot be used (an empty component, too deep); empty
    // when it can.
    static QString KeyPathFault(const QString& keyPath);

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

    // The key and every key below it, parents before children (breadth
    // first), with their values: `visit(path, depth, values)`. Keys more than
    // `maxDepth` levels below the hive are left out and counted in
    // `deeperLeftOut`. One read transaction; false when the key cannot be opened.
    bool ForEachKey(std::uint32_t hive, const QString& keyPath, int maxDepth,
                    const std::function<void(const QString&, int, const QList<RegValue>&)>& visit,
                    int* deeperLeftOut = nullptr);
    // Deletes the key, every key below it and their values, in one transaction.
    bool DeleteTree(std::uint32_t hive, const QString& keyPath);
    // Runs `work` as one write transaction: its calls are committed together
    // when it answers true and every call succeeded, else none is kept.
    bool Batch(const std::function<bool()>& work);

    static bool IsHive(std::uint32_t hive);

    struct Impl; // the connection and its prepared statements

private:
    // Why the damaged store could not be set aside; empty when it was (the
    // copy's path in `*copy`) or when another program had set it aside first.
    QString SetAside(QString* copy);

    Impl* d;
    QString m_Path;
};

} // namespace registry
