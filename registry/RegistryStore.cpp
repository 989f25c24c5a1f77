#include "RegistryStore.h"

#include "platform/System.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace registry {

namespace {

// Marks a database as ours, so another program's SQLite file is never taken
// for a registry.
constexpr int kApplicationId = 0x54575247; // "TWRG"
constexpr int kSchemaVersion = 1;

constexpr std::array<std::pair<std::uint32_t, const char*>, 5> kHives{{
    {0x80000000u, "HKEY_CLASSES_ROOT"},
    {0x80000001u, "HKEY_CURRENT_USER"},
    {0x80000002u, "HKEY_LOCAL_MACHINE"},
    {0x80000003u, "HKEY_USERS"},
    {0x80000005u, "HKEY_CURRENT_CONFIG"},
}};

// The row id of a hive's root key: fixed, so no lookup is needed.
std::int64_t HiveRow(std::uint32_t hive)
{
    return std::int64_t(hive - 0x80000000u) + 1;
}

QString Fold(const QString& name)
{
    return name.toCaseFolded();
}

// Splits a key path into its components; nullopt for an invalid path. One
// trailing "\" is allowed, as the registry allows it.
std::optional<QStringList> SplitPath(const QString& keyPath)
{
    QString path = keyPath;
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    if (path.isEmpty())
        return QStringList();
    QStringList parts = path.split(QLatin1Char('\\'));
    for (const QString& p : parts)
        if (p.isEmpty())
            return std::nullopt;
    return parts;
}

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS keys_child ON keys(parent, fold);
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY,
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS vals_name ON vals(key, fold);
)sql";

} // namespace

// Prepared statements, made once per connection.
struct RegistryStore::Impl {
    sqlite3* db = nullptr;
    QString problem;
    sqlite3_stmt* findChild = nullptr;
    sqlite3_stmt* insertKey = nullptr;
    sqlite3_stmt* hasChild = nullptr;
    sqlite3_stmt* deleteKey = nullptr;
    sqlite3_stmt* deleteKeyValues = nullptr;
    sqlite3_stmt* children = nullptr;
    sqlite3_stmt* findValue = nullptr;
    sqlite3_stmt* upsertValue = nullptr;
    sqlite3_stmt* deleteValue = nullptr;
    sqlite3_stmt* values = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* beginWrite = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;

    ~Impl() { Close(); }

    void Close()
    {
        for (sqlite3_stmt** s :
             {&findChild, &insertKey, &hasChild, &deleteKey, &deleteKeyValues, &children, &findValue,
              &upsertValue, &deleteValue, &values, &begin, &beginWrite, &commit, &rollback}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
    }

    bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    bool Prepare(sqlite3_stmt** stmt, const char* sql)
    {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK;
    }

    static bool Step(sqlite3_stmt* stmt) // runs a statement that returns no row
    {
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE;
    }

    static void BindText(sqlite3_stmt* stmt, int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }

    static QString ColumnText(sqlite3_stmt* stmt, int column)
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    }

    enum class Setup { Done, NotOurs, Failed };
    int setupError = SQLITE_OK; // primary result code of a failed set-up step
    QString setupMessage;

    Setup Failed()
    {
        setupError = sqlite3_extended_errcode(db) & 0xff;
        setupMessage = QString::fromUtf8(sqlite3_errmsg(db));
        return Setup::Failed;
    }

    // Checks that the file is ours (or empty) before anything is written to
    // it, then switches to WAL and lays out the tables once.
    Setup SetUp()
    {
        sqlite3_stmt* probe = nullptr;
        int appId = -1, tables = -1;
        if (sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &probe, nullptr) == SQLITE_OK &&
            sqlite3_step(probe) == SQLITE_ROW)
            appId = sqlite3_column_int(probe, 0);
        sqlite3_finalize(probe);
        if (appId < 0)
            return Failed();
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &probe, nullptr) == SQLITE_OK &&
            sqlite3_step(probe) == SQLITE_ROW)
            tables = sqlite3_column_int(probe, 0);
        sqlite3_finalize(probe);
        if (tables < 0)
            return Failed();
        if (appId != kApplicationId && tables > 0)
            return Setup::NotOurs;

        // WAL lets readers and one writer work at once across processes. With
        // synchronous=NORMAL a committed write survives a crash or kill of the
        // program at once and reaches the disk at the next checkpoint, as the
        // registry itself flushes lazily; a power cut may lose the last writes
        // but never leaves the store corrupt. A sync per write would cost about
        // 4 ms on an ordinary disk and cap writes near 250 a second.
        if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL"))
            return Failed();
        if (appId == kApplicationId)
            return Setup::Done;
        QByteArray init = "BEGIN IMMEDIATE;";
        init += kSchema;
        for (const auto& h : kHives)
            init += "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(" + QByteArray::number(HiveRow(h.first)) +
                    ", 0, '" + h.second + "', '" + QByteArray(h.second).toLower() + "');";
        init += "PRAGMA application_id=" + QByteArray::number(kApplicationId) + ";";
        init += "PRAGMA user_version=" + QByteArray::number(kSchemaVersion) + ";COMMIT;";
        if (!Exec(init.constData())) {
            const Setup failed = Failed();
            Exec("ROLLBACK");
            return failed;
        }
        return Setup::Done;
    }

    // 0 when there is no such child.
    std::int64_t FindChild(std::int64_t parent, const QString& name)
    {
        sqlite3_bind_int64(findChild, 1, parent);
        BindText(findChild, 2, Fold(name));
        std::int64_t id = 0;
        if (sqlite3_step(findChild) == SQLITE_ROW)
            id = sqlite3_column_int64(findChild, 0);
        sqlite3_reset(findChild);
        return id;
    }

    std::int64_t Resolve(std::uint32_t hive, const QStringList& parts, bool create)
    {
        std::int64_t id = HiveRow(hive);
        for (const QString& part : parts) {
            std::int64_t child = FindChild(id, part);
            if (!child) {
                if (!create)
                    return 0;
                sqlite3_bind_int64(insertKey, 1, id);
                BindText(insertKey, 2, part);
                BindText(insertKey, 3, Fold(part));
                if (!Step(insertKey))
                    return 0;
                child = sqlite3_last_insert_rowid(db);
            }
            id = child;
        }
        return id;
    }
};

namespace {

// One transaction; rolls back unless committed.
class Transaction {
public:
    Transaction(RegistryStore::Impl& d, bool write) : m_D(d)
    {
        m_Open = RegistryStore::Impl::Step(write ? d.beginWrite : d.begin);
    }
    ~Transaction()
    {
        if (m_Open)
            RegistryStore::Impl::Step(m_D.rollback);
    }
    bool IsOpen() const { return m_Open; }
    bool Commit()
    {
        if (!m_Open)
            return false;
        if (!RegistryStore::Impl::Step(m_D.commit))
            return false; // the destructor rolls back
        m_Open = false;
        return true;
    }

private:
    RegistryStore::Impl& m_D;
    bool m_Open = false;
};

bool LooksLikeSQLite(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(16);
    return header.isEmpty() || header == QByteArray("SQLite format 3\0", 16);
}

bool IsReadOnlyFile(const QString& path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return false;
    // Root may write anywhere; a file without write bits still means "leave me alone".
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(native.constData(), W_OK) != 0;
}

} // namespace

RegistryStore::RegistryStore(QString path) : d(new Impl), m_Path(std::move(path)) {}

RegistryStore::~RegistryStore()
{
    delete d;
}

QString RegistryStore::DefaultLocation()
{
    const QString configured = qEnvironmentVariable("TARNWELL_REGISTRY");
    if (!configured.isEmpty())
        return configured;
    return platform::DataHome() + QStringLiteral("/Tarnwell/registry.db");
}

RegistryStore& RegistryStore::Current()
{
    thread_local std::unique_ptr<RegistryStore> store;
    const QString location = DefaultLocation();
    if (!store || store->m_Path != location)
        store = std::make_unique<RegistryStore>(location);
    return *store;
}

bool RegistryStore::IsHive(std::uint32_t hive)
{
    for (const auto& h : kHives)
        if (h.first == hive)
            return true;
    return false;
}

QString RegistryStore::Problem()
{
    if (d->db)
        return QString();
    // Not open yet, or it could not be used last time: look again, since the
    // user may have repaired the file meanwhile. Nothing is written to a file
    // that is not ours.
    d->Close();
    const QString where = QDir::toNativeSeparators(m_Path);
    const QString tail = QStringLiteral("; it is left as it is and default settings are used");
    QFileInfo info(m_Path);
    if (info.exists()) {
        if (info.isDir() || !LooksLikeSQLite(m_Path))
            return d->problem = QStringLiteral("The registry file ") + where +
                                QStringLiteral(" is not a registry database") + tail;
        if (IsReadOnlyFile(m_Path))
            return d->problem =
                       QStringLiteral("The registry file ") + where + QStringLiteral(" is read-only") + tail;
    } else if (!QDir().mkpath(info.absolutePath())) {
        return d->problem = QStringLiteral("The registry folder ") +
                            QDir::toNativeSeparators(info.absolutePath()) +
                            QStringLiteral(" cannot be created; default settings are used");
    }

    const QByteArray native = QFile::encodeName(m_Path);
    int rc = sqlite3_open_v2(native.constData(), &d->db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](const QString& why) {
        const QString message = QStringLiteral("The registry file ") + where +
                                QStringLiteral(" cannot be used (") + why + QStringLiteral(")") + tail;
        d->Close();
        return d->problem = message;
    };
    if (rc != SQLITE_OK)
        return fail(QString::fromUtf8(d->db ? sqlite3_errmsg(d->db) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(d->db, 10000);

    // Several programs may open a new store at the same moment: a step that
    // finds the file locked by another's set-up is tried again.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const Impl::Setup result = d->SetUp();
        if (result == Impl::Setup::Done)
            break;
        if (result == Impl::Setup::NotOurs) {
            d->Close();
            return d->problem = QStringLiteral("The registry file ") + where +
                                QStringLiteral(" is not a registry database") + tail;
        }
        if ((d->setupError != SQLITE_BUSY && d->setupError != SQLITE_LOCKED) || waited.elapsed() > 10000)
            return fail(d->setupMessage);
        QThread::msleep(10);
    }

    const bool prepared =
        d->Prepare(&d->findChild, "SELECT id FROM keys WHERE parent=?1 AND fold=?2") &&
        d->Prepare(&d->insertKey, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)") &&
        d->Prepare(&d->hasChild, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1") &&
        d->Prepare(&d->deleteKey, "DELETE FROM keys WHERE id=?1") &&
        d->Prepare(&d->deleteKeyValues, "DELETE FROM vals WHERE key=?1") &&
        d->Prepare(&d->children, "SELECT name FROM keys WHERE parent=?1 ORDER BY id") &&
        d->Prepare(&d->findValue, "SELECT name, type, data FROM vals WHERE key=?1 AND fold=?2") &&
        d->Prepare(&d->upsertValue,
                   "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data") &&
        d->Prepare(&d->deleteValue, "DELETE FROM vals WHERE key=?1 AND fold=?2") &&
        d->Prepare(&d->values, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY id") &&
        d->Prepare(&d->begin, "BEGIN") && d->Prepare(&d->beginWrite, "BEGIN IMMEDIATE") &&
        d->Prepare(&d->commit, "COMMIT") && d->Prepare(&d->rollback, "ROLLBACK");
    if (!prepared)
        return fail(QString::fromUtf8(sqlite3_errmsg(d->db)));
    d->problem.clear();
    return QString();
}

std::optional<KeyRef> RegistryStore::OpenKey(std::uint32_t hive, const QString& keyPath)
{
    const auto parts = SplitPath(keyPath);
    if (!IsHive(hive) || !parts || !Problem().isEmpty())
        return std::nullopt;
    Transaction tx(*d, false);
    if (!tx.IsOpen())
        return std::nullopt;
    const std::int64_t id = d->Resolve(hive, *parts, false);
    if (!id)
        return std::nullopt;
    return KeyRef{id};
}

std::optional<KeyRef> RegistryStore::CreateKey(std::uint32_t hive, const QString& keyPath)
{
    const auto parts = SplitPath(keyPath);
    if (!IsHive(hive) || !parts || !Problem().isEmpty())
        return std::nullopt;
    Transaction tx(*d, true);
    if (!tx.IsOpen())
        return std::nullopt;
    const std::int64_t id = d->Resolve(hive, *parts, true);
    if (!id || !tx.Commit())
        return std::nullopt;
    return KeyRef{id};
}

std::optional<RegValue> RegistryStore::QueryValue(std::uint32_t hive, const QString& keyPath,
                                                  const QString& name)
{
    const auto parts = SplitPath(keyPath);
    if (!IsHive(hive) || !parts || !Problem().isEmpty())
        return std::nullopt;
    Transaction tx(*d, false);
    if (!tx.IsOpen())
        return std::nullopt;
    const std::int64_t key = d->Resolve(hive, *parts, false);
    if (!key)
        return std::nullopt;
    sqlite3_stmt* s = d->findValue;
    sqlite3_bind_int64(s, 1, key);
    Impl::BindText(s, 2, Fold(name));
    std::optional<RegValue> result;
    if (sqlite3_step(s) == SQLITE_ROW) {
        RegValue v;
        v.name = Impl::ColumnText(s, 0);
        v.type = std::uint32_t(sqlite3_column_int64(s, 1));
        v.data = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 2)), sqlite3_column_bytes(s, 2));
        result = std::move(v);
    }
    sqlite3_reset(s);
    tx.Commit();
    return result;
}

bool RegistryStore::SetValue(std::uint32_t hive, const QString& keyPath, const RegValue& value)
{
    const auto parts = SplitPath(keyPath);
    if (!IsHive(hive) || !parts || !Problem().isEmpty())
        return false;
    Transaction tx(*d, true);
    if (!tx.IsOpen())
        return false;
    const std::int64_t key = d->Resolve(hive, *parts, true);
    if (!key)
        return false;
    sqlite3_stmt* s = d->upsertValue;
    sqlite3_bind_int64(s, 1, key);
    Impl::BindText(s, 2, value.name);
    Impl::BindText(s, 3, Fold(value.name));
    sqlite3_bind_int64(s, 4, value.type);
    // A zero-length blob must still be a blob, not NULL.
    sqlite3_bind_blob(s, 5, value.data.isEmpty() ? "" : value.data.constData(), int(value.data.size()),
                      SQLITE_TRANSIENT);
    return Impl::Step(s) && tx.Commit();
}

bool RegistryStore::DeleteValue(std::uint32_t hive, const QString& keyPath, const QString& name)
{
    const auto parts = SplitPath(keyPath);
    if (!IsHive(hive) || !parts || !Problem().isEmpty())
        return false;
    Transaction tx(*d, true);
    if (!tx.IsOpen())
        return false;
    const std::int64_t key = d->Resolve(hive, *parts, false);
    if (!key)
        return false;
    sqlite3_bind_int64(d->deleteValue, 1, key);
    Impl::BindText(d->deleteValue, 2, Fold(name));
    if (!Impl::Step(d->deleteValue) || sqlite3_changes(d->db) == 0)
        return false;
    return tx.Commit();
}

bool RegistryStore::DeleteKey(std::uint32_t hive, const QString& keyPath)
{
    const auto parts = SplitPath(keyPath);
    if (!IsHive(hive) || !parts || parts->isEmpty() || !Problem().isEmpty())
        return false;
    Transaction tx(*d, true);
    if (!tx.IsOpen())
        return false;
    const std::int64_t key = d->Resolve(hive, *parts, false);
    if (!key)
        return false;
    sqlite3_bind_int64(d->hasChild, 1, key);
    const bool hasChildren = sqlite3_step(d->hasChild) == SQLITE_ROW;
    sqlite3_reset(d->hasChild);
    if (hasChildren)
        return false;
    sqlite3_bind_int64(d->deleteKeyValues, 1, key);
    sqlite3_bind_int64(d->deleteKey, 1, key);
    return Impl::Step(d->deleteKeyValues) && Impl::Step(d->deleteKey) && tx.Commit();
}

std::optional<QStringList> RegistryStore::SubKeyNames(std::uint32_t hive, const QString& keyPath)
{
    const auto parts = SplitPath(keyPath);
    if (!IsHive(hive) || !parts || !Problem().isEmpty())
        return std::nullopt;
    Transaction tx(*d, false);
    if (!tx.IsOpen())
        return std::nullopt;
    const std::int64_t key = d->Resolve(hive, *parts, false);
    if (!key)
        return std::nullopt;
    QStringList names;
    sqlite3_bind_int64(d->children, 1, key);
    while (sqlite3_step(d->children) == SQLITE_ROW)
        names << Impl::ColumnText(d->children, 0);
    sqlite3_reset(d->children);
    tx.Commit();
    return names;
}

std::optional<QList<RegValue>> RegistryStore::Values(std::uint32_t hive, const QString& keyPath)
{
    const auto parts = SplitPath(keyPath);
    if (!IsHive(hive) || !parts || !Problem().isEmpty())
        return std::nullopt;
    Transaction tx(*d, false);
    if (!tx.IsOpen())
        return std::nullopt;
    const std::int64_t key = d->Resolve(hive, *parts, false);
    if (!key)
        return std::nullopt;
    QList<RegValue> result;
    sqlite3_stmt* s = d->values;
    sqlite3_bind_int64(s, 1, key);
    while (sqlite3_step(s) == SQLITE_ROW) {
        RegValue v;
        v.name = Impl::ColumnText(s, 0);
        v.type = std::uint32_t(sqlite3_column_int64(s, 1));
        v.data = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 2)), sqlite3_column_bytes(s, 2));
        result << v;
    }
    sqlite3_reset(s);
    tx.Commit();
    return result;
}

} // namespace registry
