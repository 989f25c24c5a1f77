#include "RegistryStore.h"

#include "platform/System.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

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
    if (parts.size() > RegistryStore::kMaxDepth)
        return std::nullopt;
    for (const QString& p : parts)
        if (p.isEmpty())
            return std::nullopt;
    return parts;
}

// Record locks that belong to the open file, not to the process.
//
// SQLite guards the store with POSIX record locks. Those belong to the
// process: when any descriptor of the file is closed anywhere in the process
// (a folder dialog sniffing the file's type, a preview, a copy), every lock
// the process holds on that file is gone, while SQLite still believes it
// holds them. Another program then takes the store as unused and resets the
// write-ahead log this one is still writing to, which loses writes and
// corrupts the file.
//
// Open file description locks (Linux 3.15 and later) are the same byte-range
// locks, but they belong to the descriptor SQLite opened and end only when
// SQLite closes it or unlocks them; they conflict with classic record locks,
// so other programs' SQLite (the sqlite3 shell, older builds of ours) still
// sees them. SQLite lets a program replace the system calls of its Unix layer;
// its fcntl is replaced here by one that turns the three record-lock commands
// into their open-file forms. The store keeps one connection per thread, so
// the process-wide bookkeeping SQLite does for several connections to one file
// never has to rely on the lock owner being the process.
using FcntlCall = int (*)(int, int, ...);
FcntlCall g_SystemFcntl = nullptr;

int OpenFileFcntl(int fd, int command, ...)
{
    // The third argument is taken as the C library takes it, whatever its
    // type (a number, a pointer, or none), and handed on unchanged.
    va_list args;
    va_start(args, command);
    void* const argument = va_arg(args, void*);
    va_end(args);
    if (command == F_SETLK || command == F_SETLKW || command == F_GETLK) {
        auto* lock = static_cast<struct flock*>(argument);
        lock->l_pid = 0; // required by the open-file forms
        const int ofd = command == F_SETLK ? F_OFD_SETLK : command == F_SETLKW ? F_OFD_SETLKW : F_OFD_GETLK;
        return g_SystemFcntl(fd, ofd, lock);
    }
    return g_SystemFcntl(fd, command, argument);
}

// True when the kernel knows open file description locks.
bool KernelHasOpenFileLocks()
{
    std::FILE* probe = std::tmpfile();
    if (!probe)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool ok = ::fcntl(fileno(probe), F_OFD_GETLK, &lock) == 0;
    std::fclose(probe);
    return ok;
}

void UseOpenFileLocks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall ||
            !KernelHasOpenFileLocks())
            return;
        g_SystemFcntl = reinterpret_cast<FcntlCall>(vfs->xGetSystemCall(vfs, "fcntl"));
        if (g_SystemFcntl)
            vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&OpenFileFcntl));
    });
}

// Installed before main, so that no connection of the program (the store's,
// or a repair tool's own) ever holds a lock of the other kind.
[[maybe_unused]] const bool kOpenFileLocks = (UseOpenFileLocks(), true);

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

// The statements that lay out a new store: its tables, the hives' keys, the
// application id and the schema version.
QByteArray FreshStore()
{
    QByteArray init = kSchema;
    for (const auto& h : kHives)
        init += "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(" +
                QByteArray::number(HiveRow(h.first)) + ", 0, '" + h.second + "', '" +
                QByteArray(h.second).toLower() + "');";
    init += "PRAGMA application_id=" + QByteArray::number(kApplicationId) + ";";
    init += "PRAGMA user_version=" + QByteArray::number(kSchemaVersion) + ";";
    return init;
}

bool IsDamageCode(int code)
{
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// What the full check found. Only a finding of the check itself (a row other
// than "ok") or SQLite's own verdict of damage counts as damage; a read that
// failed, a lock held too long or a lack of memory says nothing about the
// contents.
struct Verdict {
    enum Kind { Whole, Damaged, Unknown } kind = Unknown;
    QString text; // "ok", the first fault found, or why the check could not run
};

Verdict CheckIntegrity(sqlite3* db)
{
    sqlite3_stmt* check = nullptr;
    Verdict verdict;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &check, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(check);
    if (rc == SQLITE_ROW) {
        verdict.text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)),
                                         sqlite3_column_bytes(check, 0));
        verdict.kind = verdict.text == QLatin1String("ok") ? Verdict::Whole : Verdict::Damaged;
        // A page the check could not read is reported as a finding with the
        // read's result code: a failed read (EIO included) or a lack of
        // memory is no finding about the contents.
        static const QRegularExpression unread(QStringLiteral("unable to get the page\\. error code=(\\d+)"));
        const QRegularExpressionMatch match = unread.match(verdict.text);
        if (match.hasMatch()) {
            const int code = match.captured(1).toInt();
            if (!IsDamageCode(code & 0xff)) {
                verdict.kind = Verdict::Unknown;
                verdict.text = QString::fromUtf8(sqlite3_errstr(code));
            }
        }
    } else {
        const int code = sqlite3_errcode(db) & 0xff;
        verdict.text = QString::fromUtf8(sqlite3_errmsg(db));
        verdict.kind = IsDamageCode(code) ? Verdict::Damaged : Verdict::Unknown;
    }
    sqlite3_finalize(check);
    return verdict;
}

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
    sqlite3_stmt* childIds = nullptr;
    bool inBatch = false;
    bool batchFailed = false;
    RegistryStore::Damaged onDamage = RegistryStore::Damaged::SetAside;
    QString notice; // said once: a damaged store was set aside or is read as it is

    ~Impl() { Close(); }

    void Close()
    {
        for (sqlite3_stmt** s :
             {&findChild, &insertKey, &hasChild, &deleteKey, &deleteKeyValues, &children, &findValue,
              &upsertValue, &deleteValue, &values, &begin, &beginWrite, &commit, &rollback, &childIds}) {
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

    enum class Setup { Done, NotOurs, Damaged, Failed };
    int setupError = SQLITE_OK; // primary result code of a failed set-up step
    QString setupMessage;

    Setup Failed()
    {
        setupError = sqlite3_extended_errcode(db) & 0xff;
        setupMessage = QString::fromUtf8(sqlite3_errmsg(db));
        return Setup::Failed;
    }

    static bool IsDamage(int code) { return IsDamageCode(code); }

    // The application id and the number of schema entries, read in one
    // statement and so from one snapshot: another program's set-up commits
    // both at once, so a store being created is never taken for a foreign one.
    bool Probe(int* appId, int* entries)
    {
        sqlite3_stmt* probe = nullptr;
        bool ok = sqlite3_prepare_v2(db,
                                     "SELECT (SELECT application_id FROM pragma_application_id),"
                                     " (SELECT count(*) FROM sqlite_schema)",
                                     -1, &probe, nullptr) == SQLITE_OK &&
                  sqlite3_step(probe) == SQLITE_ROW;
        if (ok) {
            *appId = sqlite3_column_int(probe, 0);
            *entries = sqlite3_column_int(probe, 1);
        }
        sqlite3_finalize(probe);
        return ok;
    }

    // The application id alone, from the file header; for a file whose
    // schema cannot be read.
    int HeaderAppId()
    {
        sqlite3_stmt* probe = nullptr;
        int appId = -1;
        if (sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &probe, nullptr) == SQLITE_OK &&
            sqlite3_step(probe) == SQLITE_ROW)
            appId = sqlite3_column_int(probe, 0);
        sqlite3_finalize(probe);
        return appId;
    }

    // Checks that the file is ours (or empty) before anything is written to
    // it, then switches to WAL and lays out the tables once.
    Setup SetUp()
    {
        int appId = -1, tables = -1;
        if (!Probe(&appId, &tables)) {
            const Setup failed = Failed();
            if (IsDamage(setupError) && HeaderAppId() == kApplicationId)
                return Setup::Damaged;
            return failed;
        }
        if (appId != kApplicationId && tables > 0)
            return Setup::NotOurs;

        // WAL lets readers and one writer work at once across processes. With
        // synchronous=NORMAL a committed write survives a crash or kill of the
        // program at once and reaches the disk at the next checkpoint, as the
        // registry itself flushes lazily; a power cut may lose the last writes
        // but never leaves the store corrupt. A sync per write would cost about
        // 4 ms on an ordinary disk and cap writes near 250 a second.
        if (const int rc = SetWal(); rc != SQLITE_OK) {
            if (rc != SQLITE_ROW)
                return Failed();
            // The mode stayed as it was without a fault: another program had
            // the file open in its old mode. Tried again like a busy file.
            setupError = SQLITE_BUSY;
            setupMessage = QStringLiteral("the journal mode cannot be changed");
            return Setup::Failed;
        }
        if (!Exec("PRAGMA synchronous=NORMAL"))
            return Failed();
        if (appId == kApplicationId)
            return Setup::Done;

        // A new store. The check is made again under the write lock, and every
        // statement tolerates another program having laid out the tables first.
        if (!Exec("BEGIN IMMEDIATE"))
            return Failed();
        if (!Probe(&appId, &tables)) {
            const Setup failed = Failed();
            Exec("ROLLBACK");
            return failed;
        }
        if (appId != kApplicationId && tables > 0) {
            Exec("ROLLBACK");
            return Setup::NotOurs;
        }
        const QByteArray init = FreshStore() + "COMMIT;";
        if (!Exec(init.constData())) {
            const Setup failed = Failed();
            Exec("ROLLBACK");
            return failed;
        }
        return Setup::Done;
    }

    // Switches to WAL: SQLITE_OK when the store is in WAL mode, SQLITE_ROW
    // when the mode stayed as it was, else the fault.
    int SetWal()
    {
        sqlite3_stmt* mode = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &mode, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(mode);
            if (rc == SQLITE_ROW &&
                qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal") == 0)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(mode);
        return rc;
    }

    Verdict IntegrityCheck() { return CheckIntegrity(db); }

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

// One transaction; rolls back unless committed. Inside a batch the batch's
// transaction is used: a write that does not commit fails the whole batch, a
// read that finds nothing does not.
class Transaction {
public:
    Transaction(RegistryStore::Impl& d, bool write) : m_D(d)
    {
        if (d.inBatch) {
            m_Kind = write ? Kind::BatchWrite : Kind::BatchRead;
            m_Open = !d.batchFailed;
            return;
        }
        m_Open = RegistryStore::Impl::Step(write ? d.beginWrite : d.begin);
    }
    ~Transaction()
    {
        if (!m_Open)
            return;
        if (m_Kind == Kind::Own)
            RegistryStore::Impl::Step(m_D.rollback);
        else if (m_Kind == Kind::BatchWrite)
            m_D.batchFailed = true;
    }
    bool IsOpen() const { return m_Open; }
    bool Commit()
    {
        if (!m_Open)
            return false;
        if (m_Kind == Kind::Own && !RegistryStore::Impl::Step(m_D.commit))
            return false; // the destructor rolls back
        m_Open = false;
        return true;
    }

private:
    enum class Kind { Own, BatchWrite, BatchRead };
    RegistryStore::Impl& m_D;
    Kind m_Kind = Kind::Own;
    bool m_Open = false;
};

// How every key operation starts: the path split and checked, the store
// usable, a transaction begun and the key found (or made, for Create). False
// when any step fails; the transaction rolls back unless committed.
class OpenedKey {
public:
    enum class Mode { Read, Write, Create };

    OpenedKey(RegistryStore& store, RegistryStore::Impl& d, std::uint32_t hive, const QString& keyPath,
              Mode mode, bool rootAllowed = true)
    {
        const auto parts = SplitPath(keyPath);
        if (!RegistryStore::IsHive(hive) || !parts || (!rootAllowed && parts->isEmpty()) ||
            !store.Problem().isEmpty()) {
            // A write refused before it began still fails the batch it is in.
            if (d.inBatch && mode != Mode::Read)
                d.batchFailed = true;
            return;
        }
        m_Depth = int(parts->size());
        m_Transaction.emplace(d, mode != Mode::Read);
        if (m_Transaction->IsOpen())
            m_Key = d.Resolve(hive, *parts, mode == Mode::Create);
    }
    explicit operator bool() const { return m_Key != 0; }
    std::int64_t Key() const { return m_Key; }
    int Depth() const { return m_Depth; }
    bool Commit() { return m_Transaction && m_Transaction->Commit(); }

private:
    std::optional<Transaction> m_Transaction;
    std::int64_t m_Key = 0;
    int m_Depth = 0;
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

RegistryStore::RegistryStore(QString path, Damaged onDamage) : d(new Impl), m_Path(std::move(path))
{
    d->onDamage = onDamage;
    UseOpenFileLocks();
}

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
    // finds the file locked by another's set-up is tried again, for a while.
    QElapsedTimer waited;
    waited.start();
    bool damaged = false;
    for (;;) {
        const Impl::Setup result = d->SetUp();
        if (result == Impl::Setup::Done)
            break;
        if (result == Impl::Setup::NotOurs) {
            d->Close();
            return d->problem = QStringLiteral("The registry file ") + where +
                                QStringLiteral(" is not a registry database") + tail;
        }
        if (result == Impl::Setup::Damaged) {
            damaged = true;
            break;
        }
        if ((d->setupError != SQLITE_BUSY && d->setupError != SQLITE_LOCKED) || waited.elapsed() > 10000)
            return fail(d->setupMessage);
        QThread::msleep(10);
    }
    if (!damaged) {
        const Verdict check = d->IntegrityCheck();
        if (check.kind == Verdict::Unknown)
            return fail(check.text); // a failed read or a lock held too long, which is no damage
        damaged = check.kind == Verdict::Damaged;
    }
    if (damaged) {
        if (d->onDamage == Damaged::ReadAsIs) {
            d->notice = QStringLiteral("The registry file ") + where +
                        QStringLiteral(" is damaged; what can be read is read");
        } else {
            QString copy;
            const QString why = SetAside(&copy);
            if (!why.isEmpty())
                return fail(why);
            // Empty when another program had set the store aside meanwhile:
            // it is used as that program left it.
            if (!copy.isEmpty())
                d->notice = QStringLiteral("The registry file ") + where +
                            QStringLiteral(" was damaged; a copy is kept as ") +
                            QDir::toNativeSeparators(copy) + QStringLiteral(" and default settings are used");
            // The other programs learn it from their own next start.
        }
    }

    const bool prepared =
        d->Prepare(&d->findChild, "SELECT id FROM keys WHERE parent=?1 AND fold=?2") &&
        d->Prepare(&d->insertKey, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)") &&
        d->Prepare(&d->hasChild, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1") &&
        d->Prepare(&d->deleteKey, "DELETE FROM keys WHERE id=?1") &&
        d->Prepare(&d->deleteKeyValues, "DELETE FROM vals WHERE key=?1") &&
        d->Prepare(&d->children, "SELECT name FROM keys WHERE parent=?1 ORDER BY id") &&
        d->Prepare(&d->childIds, "SELECT id, name FROM keys WHERE parent=?1 ORDER BY id") &&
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

namespace {

// Removes a copy of the store with its log and index.
void RemoveCopy(const QString& copy)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(copy + QLatin1String(suffix));
}

// The verdict on a copy of the store, read by a connection of its own. The
// copy is another file, so its locks never mix with the store's; its log is
// read but not moved into it, so the copy stays as it was taken.
Verdict CheckCopy(const QString& copy)
{
    sqlite3* db = nullptr;
    Verdict verdict;
    const QByteArray native = QFile::encodeName(copy);
    const bool hadLog = QFileInfo::exists(copy + QStringLiteral("-wal"));
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        verdict = CheckIntegrity(db);
    } else {
        verdict.text = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    }
    sqlite3_close_v2(db);
    QFile::remove(copy + QStringLiteral("-shm"));
    if (!hadLog)
        QFile::remove(copy + QStringLiteral("-wal")); // made empty by the check
    return verdict;
}

} // namespace

// Copies the damaged store beside itself, then empties it in place and lays
// it out again, all under one hold of the write lock: no program writes from
// before the copy to after the reset, so nothing written meanwhile is lost.
// The verdict is taken again on the copy, under that same hold: a store that
// another program has set aside (or repaired) meanwhile is whole again, and
// is then used as it is (`*copy` stays empty). The store is emptied in place,
// not replaced, so that programs that have it open keep working on the same
// file: a fresh store is written over it page by page in one transaction.
// Answers the empty text, or why the store could not be set aside (nothing
// is changed then).
QString RegistryStore::SetAside(QString* copy)
{
    copy->clear();
    // The fresh store, made in memory with the store's page size (a store
    // in WAL mode takes only pages of its own size).
    int pageSize = 0;
    {
        sqlite3_stmt* size = nullptr;
        if (sqlite3_prepare_v2(d->db, "PRAGMA page_size", -1, &size, nullptr) == SQLITE_OK &&
            sqlite3_step(size) == SQLITE_ROW)
            pageSize = sqlite3_column_int(size, 0);
        sqlite3_finalize(size);
    }
    if (pageSize <= 0)
        return QString::fromUtf8(sqlite3_errmsg(d->db));
    sqlite3* fresh = nullptr;
    const QByteArray layout = "PRAGMA page_size=" + QByteArray::number(pageSize) + ";" + FreshStore();
    if (sqlite3_open_v2(":memory:", &fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(fresh, layout.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(fresh);
        return QStringLiteral("out of memory");
    }
    auto closeFresh = qScopeGuard([fresh] { sqlite3_close(fresh); });

    // The copy of the fresh store over the store: its first step takes the
    // store's write lock (waiting while another program holds it) and
    // copies nothing yet; the lock is held until the last step or until the
    // copy is given up.
    sqlite3_backup* reset = sqlite3_backup_init(d->db, "main", fresh, "main");
    if (!reset)
        return QString::fromUtf8(sqlite3_errmsg(d->db));
    QElapsedTimer waited;
    waited.start();
    int rc;
    while (((rc = sqlite3_backup_step(reset, 0)) & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        if (waited.elapsed() > 10000)
            break;
        QThread::msleep(10);
    }
    if (rc != SQLITE_OK) {
        sqlite3_backup_finish(reset);
        return QString::fromUtf8(sqlite3_errstr(rc));
    }

    // The copy's name is chosen under the lock, so that two programs never
    // choose the same one.
    QString name = m_Path + QStringLiteral(".damaged-") +
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = name;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QStringLiteral("~%1").arg(n);
    // The log holds committed pages that are not in the main file yet: it is
    // kept with the copy, under the name SQLite looks for.
    const QString wal = m_Path + QStringLiteral("-wal");
    const bool copied =
        QFile::copy(m_Path, name) && (!QFileInfo(wal).exists() || QFileInfo(wal).size() == 0 ||
                                      QFile::copy(wal, name + QStringLiteral("-wal")));
    if (!copied) {
        sqlite3_backup_finish(reset); // gives the lock up, nothing written
        RemoveCopy(name);
        return QStringLiteral("it is damaged and cannot be set aside");
    }
    const Verdict verdict = CheckCopy(name);
    if (verdict.kind != Verdict::Damaged) {
        sqlite3_backup_finish(reset);
        RemoveCopy(name);
        // Whole: another program set it aside first. Unknown: no verdict,
        // so nothing is changed.
        return verdict.kind == Verdict::Whole ? QString() : verdict.text;
    }
    rc = sqlite3_backup_step(reset, -1);
    const int finished = sqlite3_backup_finish(reset);
    if (rc != SQLITE_DONE || finished != SQLITE_OK) {
        RemoveCopy(name);
        return QStringLiteral("it is damaged and cannot be set aside");
    }
    waited.restart();
    for (;;) {
        const Impl::Setup result = d->SetUp();
        if (result == Impl::Setup::Done)
            break;
        if (result != Impl::Setup::Failed ||
            (d->setupError != SQLITE_BUSY && d->setupError != SQLITE_LOCKED) || waited.elapsed() > 10000)
            return QStringLiteral("it is damaged and cannot be set aside");
        QThread::msleep(10);
    }
    if (d->IntegrityCheck().kind != Verdict::Whole)
        return QStringLiteral("it is damaged and cannot be set aside");
    *copy = name;
    return QString();
}

QString RegistryStore::TakeNotice()
{
    return std::exchange(d->notice, QString());
}

bool RegistryStore::Batch(const std::function<bool()>& work)
{
    if (d->inBatch)
        return work();
    if (!Problem().isEmpty() || !Impl::Step(d->beginWrite))
        return false;
    d->inBatch = true;
    d->batchFailed = false;
    const bool ok = work() && !d->batchFailed;
    d->inBatch = false;
    if (ok && Impl::Step(d->commit))
        return true;
    Impl::Step(d->rollback);
    return false;
}

bool RegistryStore::ForEachKey(std::uint32_t hive, const QString& keyPath, int maxDepth,
                               const std::function<void(const QString&, int, const QList<RegValue>&)>& visit,
                               int* deeperLeftOut)
{
    OpenedKey tx(*this, *d, hive, keyPath, OpenedKey::Mode::Read);
    if (!tx)
        return false;
    const std::int64_t root = tx.Key();
    struct Pending {
        std::int64_t id;
        QString path;
        int depth;
    };
    // Breadth first, parents before children; every key is found by its row,
    // never again by its path, so the walk takes time in proportion to the
    // keys and their names.
    QList<Pending> pending{
        {root, keyPath.endsWith(QLatin1Char('\\')) ? keyPath.chopped(1) : keyPath, tx.Depth()}};
    int deeperLeftOutCount = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const Pending key = std::move(pending[i]);
        pending[i].path.clear();
        QList<RegValue> values;
        sqlite3_stmt* s = d->values;
        sqlite3_bind_int64(s, 1, key.id);
        while (sqlite3_step(s) == SQLITE_ROW) {
            RegValue v;
            v.name = Impl::ColumnText(s, 0);
            v.type = std::uint32_t(sqlite3_column_int64(s, 1));
            v.data =
                QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 2)), sqlite3_column_bytes(s, 2));
            values << v;
        }
        sqlite3_reset(s);
        visit(key.path, key.depth, values);
        sqlite3_stmt* c = d->childIds;
        sqlite3_bind_int64(c, 1, key.id);
        while (sqlite3_step(c) == SQLITE_ROW) {
            if (key.depth + 1 > maxDepth) {
                ++deeperLeftOutCount;
                continue;
            }
            const QString name = Impl::ColumnText(c, 1);
            pending.append({sqlite3_column_int64(c, 0),
                            key.path.isEmpty() ? name : key.path + QLatin1Char('\\') + name, key.depth + 1});
        }
        sqlite3_reset(c);
        if (i > 4096) { // drop what has been visited, so a wide tree does not hold every path
            pending.remove(0, i + 1);
            i = -1;
        }
    }
    if (deeperLeftOut)
        *deeperLeftOut = deeperLeftOutCount;
    tx.Commit();
    return true;
}

bool RegistryStore::DeleteTree(std::uint32_t hive, const QString& keyPath)
{
    OpenedKey tx(*this, *d, hive, keyPath, OpenedKey::Mode::Write, false);
    if (!tx)
        return false;
    const std::int64_t root = tx.Key();
    // Every key below, found by its row; then all of them deleted, with their
    // values, in the one transaction.
    QList<std::int64_t> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        sqlite3_bind_int64(d->childIds, 1, tree[i]);
        while (sqlite3_step(d->childIds) == SQLITE_ROW)
            tree.append(sqlite3_column_int64(d->childIds, 0));
        if (sqlite3_reset(d->childIds) != SQLITE_OK)
            return false;
    }
    for (qsizetype i = tree.size() - 1; i >= 0; --i) {
        sqlite3_bind_int64(d->deleteKeyValues, 1, tree[i]);
        sqlite3_bind_int64(d->deleteKey, 1, tree[i]);
        if (!Impl::Step(d->deleteKeyValues) || !Impl::Step(d->deleteKey))
            return false;
    }
    return tx.Commit();
}

QString RegistryStore::KeyPathFault(const QString& keyPath)
{
    QString path = keyPath;
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    if (path.isEmpty())
        return QString();
    const QStringList parts = path.split(QLatin1Char('\\'));
    if (parts.size() > kMaxDepth)
        return QStringLiteral("the key is %1 levels deep; a key may be at most %2 levels deep")
            .arg(parts.size())
            .arg(kMaxDepth);
    if (parts.contains(QString()))
        return QStringLiteral("a key name has an empty part (\\\\)");
    return QString();
}

std::optional<KeyRef> RegistryStore::OpenKey(std::uint32_t hive, const QString& keyPath)
{
    OpenedKey tx(*this, *d, hive, keyPath, OpenedKey::Mode::Read);
    if (!tx)
        return std::nullopt;
    const std::int64_t id = tx.Key();
    return KeyRef{id};
}

std::optional<KeyRef> RegistryStore::CreateKey(std::uint32_t hive, const QString& keyPath)
{
    OpenedKey tx(*this, *d, hive, keyPath, OpenedKey::Mode::Create);
    if (!tx || !tx.Commit())
        return std::nullopt;
    const std::int64_t id = tx.Key();
    return KeyRef{id};
}

std::optional<RegValue> RegistryStore::QueryValue(std::uint32_t hive, const QString& keyPath,
                                                  const QString& name)
{
    OpenedKey tx(*this, *d, hive, keyPath, OpenedKey::Mode::Read);
    if (!tx)
        return std::nullopt;
    const std::int64_t key = tx.Key();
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
    OpenedKey tx(*this, *d, hive, keyPath, OpenedKey::Mode::Create);
    if (!tx)
        return false;
    const std::int64_t key = tx.Key();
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
    OpenedKey tx(*this, *d, hive, keyPath, OpenedKey::Mode::Write);
    if (!tx)
        return false;
    const std::int64_t key = tx.Key();
    sqlite3_bind_int64(d->deleteValue, 1, key);
    Impl::BindText(d->deleteValue, 2, Fold(name));
    if (!Impl::Step(d->deleteValue) || sqlite3_changes(d->db) == 0)
        return false;
    return tx.Commit();
}

bool RegistryStore::DeleteKey(std::uint32_t hive, const QString& keyPath)
{
    OpenedKey tx(*this, *d, hive, keyPath, OpenedKey::Mode::Write, false);
    if (!tx)
        return false;
    const std::int64_t key = tx.Key();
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
    OpenedKey tx(*this, *d, hive, keyPath, OpenedKey::Mode::Read);
    if (!tx)
        return std::nullopt;
    const std::int64_t key = tx.Key();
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
    OpenedKey tx(*this, *d, hive, keyPath, OpenedKey::Mode::Read);
    if (!tx)
        return std::nullopt;
    const std::int64_t key = tx.Key();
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
