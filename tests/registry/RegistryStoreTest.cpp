// The store under bad files, two writers at once, and writers killed mid-write.
#include "registry/RegistryStore.h"
#include "RegistryFixture.h"
#include "registry/FullRegistry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace FullRegistry;
using registry::RegistryStore;

namespace {
// The values written by the worker programs are looked up here too, so this must stay the key they
// write to.
const QString kKey = QStringLiteral("Software\\Tarnwell\\Test\\Shared");

// Shows whether a file's bytes have changed. A path that cannot be opened gives an empty array, so
// two such results compare equal without saying anything about content.
QByteArray FileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Looks at the file through a plain SQLite connection, past RegistryStore, and returns the first
// line of the check, which is "ok" for a sound database. A file that cannot be opened or queried
// gives an empty string, so callers compare with "ok" instead of looking for an error text.
QString IntegrityCheck(const QString& path)
{
    sqlite3* db = nullptr;
    QString result;
    // Without the flag to create, a missing file fails here instead of becoming a new, empty
    // database that would pass the check.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        // The text belongs to the statement and is gone once this runs, so it is copied into
        // result first. A null statement, after a failed prepare, does no harm.
        sqlite3_finalize(s);
    }
    // Needed after a failed open as well, since SQLite usually hands out a handle even then.
    sqlite3_close(db);
    return result;
}

// The result is a sound SQLite file, so only its contents can tell it from a registry, not its
// format. Returns void because the ASSERT macros need that.
void MakeForeignDatabase(const QString& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE photos(id INTEGER); INSERT INTO photos VALUES(1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// Busy threads, so that the programs under test are preempted at odd moments.
class CpuLoad {
public:
    CpuLoad()
    {
        // One spinning thread for each core, but at least two, even where the count is reported as
        // 1.
        for (int i = 0; i < std::max(2, QThread::idealThreadCount()); ++i)
            m_Threads.emplace_back([this] {
                // Relaxed order is enough, because the flag guards no other data.
                while (!m_Stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~CpuLoad()
    {
        // Set before joining, or the join would wait forever. Each thread must be joined, since
        // destroying a running std::thread ends the program.
        m_Stop = true;
        for (std::thread& t : m_Threads)
            t.join();
    }

private:
    std::atomic<bool> m_Stop{false};
    std::vector<std::thread> m_Threads;
};

// registry-worker processes that open the store only when told to go, so
// that they all start at one moment.
class Workers {
public:
    // Covers a test that stops at a failed ASSERT: workers not yet collected by ExpectAllSucceeded
    // are killed here instead of outliving the test.
    ~Workers()
    {
        for (auto& p : m_Processes) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
    // Starts one worker for each prefix and returns once each has reported ready. The values then
    // come out as the prefix and a number, so a count of 400 with prefix a gives a0 to a399.
    void Start(const QString& storePath, const std::vector<const char*>& prefixes, int count)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set in the children's environment only, so this process keeps its own store path.
        env.insert(QStringLiteral("TARNWELL_REGISTRY"), storePath);
        for (const char* prefix : prefixes) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            // Keeps error output away from the channel on which the ready line is expected.
            p->setProcessChannelMode(QProcess::SeparateChannels);
            p->start(QStringLiteral(REGISTRY_WORKER), {QStringLiteral("write"), QString::fromLatin1(prefix),
                                                       QString::number(count), QStringLiteral("--wait")});
            m_Processes.push_back(std::move(p));
        }
        // A loop of its own, so that the workers start up side by side rather than one after
        // another. A read may bring only part of a line, hence the wait until a whole one is
        // there.
        for (auto& p : m_Processes) {
            while (!p->canReadLine())
                ASSERT_TRUE(p->waitForReadyRead(30000));
            ASSERT_EQ(p->readLine(), QByteArray("ready\n"));
        }
    }
    void Go()
    {
        // The word is first handed to every worker and only then waited for; waiting inside this
        // loop would give the first worker a head start.
        for (auto& p : m_Processes)
            p->write("go\n");
        for (auto& p : m_Processes)
            p->waitForBytesWritten(10000);
    }
    // Waits for the workers to end and empties the list, which leaves the destructor nothing to
    // kill. If one does not end in time, the list stays filled and the destructor cleans up.
    void ExpectAllSucceeded()
    {
        for (auto& p : m_Processes) {
            ASSERT_TRUE(p->waitForFinished(120000));
            // The exit code means something only after a normal exit, so both are checked.
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
        m_Processes.clear();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_Processes;
};

// Lets go of this thread's connection, as the program does at exit: the log
// goes into the main file.
void CloseCurrentStore(const QString& path)
{
    qputenv("TARNWELL_REGISTRY", "/nonexistent-reset");
    RegistryStore::Current();
    qputenv("TARNWELL_REGISTRY", path.toLocal8Bit());
}

// A store of 200 values with one index page overwritten on disk.
void MakeDamagedStore(const QString& path)
{
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(
            SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v%1").arg(i), QStringLiteral("old")));
    CloseCurrentStore(path);
    ASSERT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name='vals_name'", -1, &s, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const int page = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(qint64(page - 1) * 4096 + 200));
    f.write(QByteArray(600, '\x5a'));
    f.close();
    ASSERT_NE(IntegrityCheck(path), QStringLiteral("ok"));
}

// Reads of one file that fail, through the system calls SQLite's Unix layer
// lets a program replace: the first read at or past `fromOffset` answers
// `error`, every other read goes through.
class ReadFault {
public:
    ReadFault(const QString& path, off_t fromOffset, int error)
    {
        s_Path = QFileInfo(path).canonicalFilePath().toLocal8Bit();
        s_From = fromOffset;
        s_Error = error;
        s_Fired = false;
        m_Vfs = sqlite3_vfs_find(nullptr);
        for (Call& c : s_Calls) {
            c.system = m_Vfs->xGetSystemCall(m_Vfs, c.name);
            if (c.system)
                m_Vfs->xSetSystemCall(m_Vfs, c.name, c.replacement);
        }
    }
    ~ReadFault()
    {
        for (Call& c : s_Calls)
            if (c.system)
                m_Vfs->xSetSystemCall(m_Vfs, c.name, c.system);
    }
    static bool Fired() { return s_Fired; }

private:
    struct Call {
        const char* name;
        sqlite3_syscall_ptr replacement;
        sqlite3_syscall_ptr system;
    };
    static bool Hit(int fd, off_t offset)
    {
        if (s_Fired || offset < s_From)
            return false;
        char link[4096];
        const ssize_t n =
            ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), link, sizeof link);
        if (n <= 0 || QByteArray(link, int(n)) != s_Path)
            return false;
        s_Fired = true;
        errno = s_Error;
        return true;
    }
    static ssize_t Pread(int fd, void* buf, size_t count, off_t offset)
    {
        if (Hit(fd, offset))
            return -1;
        return reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(s_Calls[0].system)(fd, buf, count,
                                                                                           offset);
    }
    static ssize_t Pread64(int fd, void* buf, size_t count, off_t offset)
    {
        if (Hit(fd, offset))
            return -1;
        return reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(s_Calls[1].system)(fd, buf, count,
                                                                                           offset);
    }
    static ssize_t Read(int fd, void* buf, size_t count)
    {
        if (Hit(fd, ::lseek(fd, 0, SEEK_CUR)))
            return -1;
        return reinterpret_cast<ssize_t (*)(int, void*, size_t)>(s_Calls[2].system)(fd, buf, count);
    }

    static inline QByteArray s_Path;
    static inline off_t s_From = 0;
    static inline int s_Error = 0;
    static inline bool s_Fired = false;
    static inline Call s_Calls[3] = {
        {"pread", reinterpret_cast<sqlite3_syscall_ptr>(&ReadFault::Pread), nullptr},
        {"pread64", reinterpret_cast<sqlite3_syscall_ptr>(&ReadFault::Pread64), nullptr},
        {"read", reinterpret_cast<sqlite3_syscall_ptr>(&ReadFault::Read), nullptr},
    };
    sqlite3_vfs* m_Vfs = nullptr;
};

// Runs tarnwell-reg to its end and returns its exit code, or -1 if it does not start, crashes or
// takes more than 30 seconds; comparing with 0 catches them all. It inherits the environment, and
// with it the TARNWELL_REGISTRY in force at the call.
int RunReg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TARNWELL_REG), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}
} // namespace

class RegistryStoreTest : public RegistryFixture {};

struct BadFileCase {
    const char* label;
    // A plain function pointer, so the lambdas below cannot capture anything and get the path as
    // an argument.
    void (*make)(const QString& path);
    // Only a part of the message, since the whole also contains the path, which differs from row
    // to row.
    const char* expectedWords;
};

TEST_F(RegistryStoreTest, UnusableFilesAreReportedAndLeftUntouched)
{
    const BadFileCase cases[] = {
        {"text file",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("this is not a database\n");
         },
         "is not a registry database"},
        {"another program's database", [](const QString& p) { MakeForeignDatabase(p); },
         "is not a registry database"},
        {"read-only registry",
         [](const QString& p) {
             // TARNWELL_REGISTRY already names p here, so this creates a real registry before its
             // permissions are cut back.
             ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), QStringLiteral("1")));
             qputenv("TARNWELL_REGISTRY", "/nonexistent-reset"); // let go of the connection
             // Current goes by the environment variable, so asking for it under another path gives
             // up the connection to p.
             RegistryStore::Current();
             qputenv("TARNWELL_REGISTRY", p.toLocal8Bit());
             // Files left from the writable phase would make the check at the end of the loop
             // fail.
             QFile::remove(p + QStringLiteral("-wal"));
             QFile::remove(p + QStringLiteral("-shm"));
             QFile::setPermissions(p, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
         },
         "is read-only"},
        {"a folder in the way", [](const QString& p) { QDir().mkpath(p); }, "is not a registry database"},
    };
    int n = 0;
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = m_Folder + QStringLiteral("/bad%1.db").arg(n++);
        // Set before the file is made, because the read-only row writes through the store and must
        // reach this path.
        qputenv("TARNWELL_REGISTRY", path.toLocal8Bit());
        c.make(path);
        // Taken once the file is in its bad state and before the store first opens it.
        const QByteArray before = FileHash(path);

        // The message must name the reason and the path and stay on one line.
        const QString problem = StoreProblem();
        EXPECT_TRUE(problem.contains(QLatin1String(c.expectedWords))) << problem.toStdString();
        EXPECT_TRUE(problem.contains(path)) << problem.toStdString();
        EXPECT_FALSE(problem.contains(QLatin1Char('\n')));
        // This holds for the read-only row too, although its file does contain v with the data 1:
        // a store reported as unusable is not read either.
        EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), QStringLiteral("default")),
                  QStringLiteral("default"));
        EXPECT_FALSE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), QStringLiteral("2")));
        EXPECT_FALSE(DeleteRegEntry(HKEY_CURRENT_USER, kKey, QStringLiteral("v")));
        EXPECT_TRUE(GetRegStrings(HKEY_CURRENT_USER, kKey).isEmpty());
        EXPECT_EQ(FileHash(path), before);
        // SQLite puts these files beside a database that uses a write-ahead log. The store has to
        // turn the file down without leaving any behind.
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-shm")));
    }
}

TEST_F(RegistryStoreTest, ARepairedFileIsUsedAgain)
{
    {
        // The braces close the file, so the junk is on disk before the store looks at it.
        QFile f(m_Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("junk");
    }
    EXPECT_FALSE(StoreProblem().isEmpty());
    QFile::remove(m_Path);
    // The path is the same as before, so a failed opening must not be remembered: the store tries
    // again and, with the bad file gone, creates a new one.
    EXPECT_TRUE(StoreProblem().isEmpty());
    EXPECT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), QStringLiteral("1")));
}

TEST_F(RegistryStoreTest, TheDatabaseIsCreatedWithItsFolders)
{
    // Only m_Folder exists at this point; a, b and c have to be made by opening the store.
    const QString path = m_Folder + QStringLiteral("/a/b/c/registry.db");
    qputenv("TARNWELL_REGISTRY", path.toLocal8Bit());
    EXPECT_TRUE(StoreProblem().isEmpty());
    EXPECT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), QStringLiteral("1")));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // The store exists before the writers start, and they start together.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("c-first"), QStringLiteral("c")));
    const int count = 400;
    Workers workers;
    // Returns when both workers are ready, so their writes and the loop below overlap.
    workers.Start(m_Path, {"a", "b"}, count);
    workers.Go();
    // Meanwhile this process reads and writes the same key too.
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("c") + QString::number(i),
                                QStringLiteral("c")));
        // The result is ignored, as a0 may or may not have landed yet; the read is there to mix
        // with the writes of the others.
        GetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("a0"), QString());
    }
    workers.ExpectAllSucceeded();
    const ValueTable rows = GetRegStrings(HKEY_CURRENT_USER, kKey);
    // 400 values each from a, b and this process, and c-first: 3 * 400 + 1 = 1201.
    EXPECT_EQ(rows.size(), 3 * count + 1);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("a") + QString::number(i);
        // Each worker value holds its own name as data, so one stored under a wrong name would
        // show up here.
        ASSERT_EQ(GetRegValue(HKEY_CURRENT_USER, kKey, name, QString()), name);
        const QString other = QStringLiteral("b") + QString::number(i);
        ASSERT_EQ(GetRegValue(HKEY_CURRENT_USER, kKey, other, QString()), other);
    }
}

// Several programs that start at one moment on a store that does not exist
// yet: each creates it or finds it being created, and every write lands.
TEST_F(RegistryStoreTest, ManyProgramsCreatingOneStoreAtOnceLoseNothing)
{
    const int rounds = 6;
    const int perWorker = 5;
    const std::vector<const char*> names{"p", "q", "r", "s"};
    // Outside the loop, so that the cores stay busy through all rounds; it stops when the test
    // returns, after a failure too.
    CpuLoad load;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // The folder is new in each round, so creating it is part of the race as well.
        const QString path = m_Folder + QStringLiteral("/fresh%1/registry.db").arg(round);
        Workers workers;
        workers.Start(path, names, perWorker);
        workers.Go();
        workers.ExpectAllSucceeded();
        // Opened by path, because TARNWELL_REGISTRY in this process still names the fixture's
        // database and Current would go there.
        RegistryStore store(path);
        ASSERT_TRUE(store.Problem().isEmpty()) << store.Problem().toStdString();
        const auto values = store.Values(HKEY_CURRENT_USER, kKey);
        ASSERT_TRUE(values.has_value());
        // Four workers with five values each leave 20.
        EXPECT_EQ(values->size(), qsizetype(names.size()) * perWorker);
        EXPECT_EQ(IntegrityCheck(path), QStringLiteral("ok"));
    }
}

// Other parts of the program (a folder dialog sniffing file types, a preview)
// may open and close the store's files while the store is in use. On Linux
// closing any descriptor of a file drops the process's record locks on it;
// the store must keep its locks anyway, or another program resets the log
// this one is writing to.
TEST_F(RegistryStoreTest, OpeningTheStoreFilesInProcessBreaksNoLocks)
{
    // Opens this process's own connection, so that it is already in use when the others come.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("mine-first"), QStringLiteral("1")));
    // Another program writes all the while.
    Workers background;
    background.Start(m_Path, {"bg"}, 150);
    background.Go();
    const int rounds = 15;
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        const QString mine = QStringLiteral("mine%1").arg(i);
        ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, mine, mine));
        // The empty suffix is the database itself, the others are SQLite's log and its shared
        // memory. A file that cannot be opened is passed over.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile file(m_Path + QLatin1String(suffix));
            if (file.open(QIODevice::ReadOnly))
                file.read(64);
        } // closed here, as a type sniffer closes what it opened
        // A program that opens the store, writes and ends, as tarnwell-reg does.
        const QString theirs = QStringLiteral("theirs%1").arg(i);
        // The last connection to leave a database folds the log into it and deletes the log. A
        // program ending here must not take itself for the last one while this process is
        // connected.
        ASSERT_EQ(RunReg({QStringLiteral("set"), QStringLiteral("HKCU\\") + kKey, theirs, theirs}), 0);
        // What this process wrote is visible to the others, and theirs to it.
        ASSERT_EQ(RunReg({QStringLiteral("query"), QStringLiteral("HKCU\\") + kKey, mine}), 0);
        ASSERT_EQ(GetRegValue(HKEY_CURRENT_USER, kKey, theirs, QString()), theirs);
    }
    // The other program has to be done before this process lets go and the result is counted.
    background.ExpectAllSucceeded();
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("mine-last"), QStringLiteral("1")));

    // Let go of this process's connection, as the program does at exit.
    qputenv("TARNWELL_REGISTRY", "/nonexistent-reset");
    RegistryStore::Current();
    qputenv("TARNWELL_REGISTRY", m_Path.toLocal8Bit());
    EXPECT_EQ(IntegrityCheck(m_Path), QStringLiteral("ok"));
    // A new connection can only know what reached the files, so nothing held by the old one can
    // hide a loss.
    RegistryStore fresh(m_Path);
    ASSERT_TRUE(fresh.Problem().isEmpty());
    // With two names for each of the 15 rounds and the 150 from the other program this comes to 2
    // + 30 + 150 = 182.
    QStringList expected{QStringLiteral("mine-first"), QStringLiteral("mine-last")};
    for (int i = 0; i < rounds; ++i)
        expected << QStringLiteral("mine%1").arg(i) << QStringLiteral("theirs%1").arg(i);
    for (int i = 0; i < 150; ++i)
        expected << QStringLiteral("bg%1").arg(i);
    for (const QString& name : expected)
        EXPECT_TRUE(fresh.QueryValue(HKEY_CURRENT_USER, kKey, name).has_value()) << name.toStdString();
}

TEST_F(RegistryStoreTest, AWriterKilledMidWriteLeavesOldOrNewValue)
{
    // Must be the same two texts that the worker writes in turn. At 200000 letters each fills
    // dozens of database pages, which makes it likely that the kill lands inside a write.
    const QString a(200000, QLatin1Char('A'));
    const QString b(200000, QLatin1Char('B'));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QProcess worker;
        // Gets no environment of its own and so inherits the store path set by the fixture.
        worker.start(QStringLiteral(REGISTRY_WORKER), {QStringLiteral("flip")});
        ASSERT_TRUE(worker.waitForReadyRead(30000));
        // Between 20 and 219 milliseconds, so the kill strikes at a different point from round to
        // round.
        QThread::msleep(20 + QRandomGenerator::global()->bounded(200));
        worker.kill(); // SIGKILL: no chance to finish the write
        ASSERT_TRUE(worker.waitForFinished(10000));

        // A fresh connection, as a program started after the crash would open it.
        RegistryStore fresh(m_Path);
        ASSERT_TRUE(fresh.Problem().isEmpty()) << fresh.Problem().toStdString();
        const auto value = fresh.QueryValue(HKEY_CURRENT_USER, kKey, QStringLiteral("Big"));
        // Holds in the first round only if the worker has stored a value by the time it is killed.
        ASSERT_TRUE(value.has_value());
        // The last byte is the terminating zero and is left out of the comparison.
        const QString text = QString::fromLocal8Bit(value->data.constData(), value->data.size() - 1);
        // Either whole text will do; a mixture or a shortened one will not. The length is printed
        // because the text itself would flood the output.
        EXPECT_TRUE(text == a || text == b) << "length " << text.size();
        EXPECT_EQ(IntegrityCheck(m_Path), QStringLiteral("ok"));
    }
}

TEST_F(RegistryStoreTest, ABatchKeepsAllOrNothing)
{
    RegistryStore& store = RegistryStore::Current();
    // Two bytes, the digit and its terminating zero, which is how text is stored.
    registry::RegValue v{QStringLiteral("x"), registry::REG_SZ, QByteArray("1", 2)};
    // The first write succeeds and the second fails on the empty path component, so the work
    // answers false and the first write must be undone.
    EXPECT_FALSE(store.Batch([&] {
        return store.SetValue(HKEY_CURRENT_USER, kKey, v) &&
               store.SetValue(HKEY_CURRENT_USER, QStringLiteral("Software\\Bad\\\\Empty"), v);
    }));
    EXPECT_FALSE(store.QueryValue(HKEY_CURRENT_USER, kKey, QStringLiteral("x")).has_value());
    // A failed call the batch's work ignores still fails the batch.
    EXPECT_FALSE(store.Batch([&] {
        store.SetValue(HKEY_CURRENT_USER, kKey, v);
        // Deleting a value that is not there counts as a failed call, so Batch answers false
        // although the work returns true.
        store.DeleteValue(HKEY_CURRENT_USER, kKey, QStringLiteral("missing"));
        return true;
    }));
    EXPECT_FALSE(store.QueryValue(HKEY_CURRENT_USER, kKey, QStringLiteral("x")).has_value());
    // A read that finds nothing is no failure.
    EXPECT_TRUE(store.Batch([&] {
        // The missing value gives an empty optional; negated, that is true and lets the chain go
        // on to the writes.
        return !store.QueryValue(HKEY_CURRENT_USER, kKey, QStringLiteral("missing")) &&
               store.SetValue(HKEY_CURRENT_USER, kKey, v) &&
               store.SetValue(HKEY_CURRENT_USER, kKey + QStringLiteral("\\Sub"), v);
    }));
    // The subkey was created inside the batch as well, so finding its value shows that keys and
    // values were kept together.
    EXPECT_TRUE(
        store.QueryValue(HKEY_CURRENT_USER, kKey + QStringLiteral("\\Sub"), QStringLiteral("x")).has_value());
}

// A store damaged on disk (here: an index page overwritten) is noticed when
// it is opened: a copy is kept beside it, one line says so once, and the
// program goes on with a fresh store.
TEST_F(RegistryStoreTest, ADamagedStoreIsCopiedAsideAndStartedAfresh)
{
    MakeDamagedStore(m_Path);
    if (HasFatalFailure())
        return;
    const QByteArray damaged = FileHash(m_Path);

    const QString notice = StoreProblem();
    EXPECT_TRUE(notice.contains(QLatin1String("was damaged; a copy is kept as"))) << notice.toStdString();
    EXPECT_FALSE(notice.contains(QLatin1Char('\n')));
    EXPECT_TRUE(StoreProblem().isEmpty()) << "said once";
    const QStringList copies =
        QDir(m_Folder).entryList({QStringLiteral("registry.db.damaged-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1) << copies.join(QLatin1Char(' ')).toStdString();
    const QString copy = m_Folder + QLatin1Char('/') + copies[0];
    EXPECT_TRUE(notice.contains(copy));
    EXPECT_EQ(FileHash(copy), damaged);

    // The store works again, fresh and whole.
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v1"), QStringLiteral("default")),
              QStringLiteral("default"));
    EXPECT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("new"), QStringLiteral("1")));
    EXPECT_EQ(IntegrityCheck(m_Path), QStringLiteral("ok"));

    // The copy is read as it is by the repair tool, not set aside again.
    QProcess reg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWELL_REGISTRY"), copy);
    reg.setProcessEnvironment(env);
    reg.start(QStringLiteral(TARNWELL_REG), {QStringLiteral("export"), QStringLiteral("HKCU\\Software")});
    ASSERT_TRUE(reg.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(reg.readAllStandardError());
    EXPECT_TRUE(err.contains(QLatin1String("is damaged; what can be read is read"))) << err.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(reg.readAllStandardOutput())
                    .contains(QLatin1String("[HKEY_CURRENT_USER\\Software]")));
    EXPECT_EQ(QDir(m_Folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).size(), 1);
    EXPECT_EQ(FileHash(copy), damaged);
}

// A read that fails (a disk that answers EIO once) says nothing about the
// store's contents: the start fails with the reason, the file stays as it
// is and nothing is set aside; the next start uses it again.
TEST_F(RegistryStoreTest, AFailedReadIsNoDamageAndLeavesTheStoreAlone)
{
    const struct {
        const char* label;
        off_t fromOffset; // where the failing read is
        int error;
    } cases[] = {
        {"the header", 0, EIO},
        {"a page read by the full check", 2 * 4096, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = m_Folder + QStringLiteral("/%1/registry.db").arg(int(c.fromOffset));
        qputenv("TARNWELL_REGISTRY", path.toLocal8Bit());
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(
                SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v%1").arg(i), QStringLiteral("kept")));
        CloseCurrentStore(path);
        const QByteArray before = FileHash(path);

        QString problem;
        {
            ReadFault fault(path, c.fromOffset, c.error);
            problem = StoreProblem();
            EXPECT_TRUE(ReadFault::Fired());
        }
        EXPECT_TRUE(problem.contains(QLatin1String("cannot be used (disk I/O error)")))
            << problem.toStdString();
        EXPECT_TRUE(problem.contains(QLatin1String("it is left as it is"))) << problem.toStdString();
        EXPECT_FALSE(problem.contains(QLatin1String("damaged"))) << problem.toStdString();
        EXPECT_EQ(FileHash(path), before);
        EXPECT_TRUE(
            QDir(QFileInfo(path).path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());

        // The disk answers again: everything is there.
        EXPECT_TRUE(StoreProblem().isEmpty());
        EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v199"), QString()),
                  QStringLiteral("kept"));
    }
}

// Two programs that find one damaged store at the same moment: one sets it
// aside, the other finds it replaced and uses it. Every write of both lands
// in the store, and one copy is kept.
TEST_F(RegistryStoreTest, TwoProgramsFindingTheStoreDamagedLoseNoWrite)
{
    MakeDamagedStore(m_Path);
    if (HasFatalFailure())
        return;
    // The write lock is held while both open the store, so that both find
    // the damage before either sets it aside.
    sqlite3* gate = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(m_Path).constData(), &gate), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(gate, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const int count = 300;
    Workers workers;
    workers.Start(m_Path, {"a", "b"}, count);
    workers.Go();
    QThread::msleep(1500);
    sqlite3_exec(gate, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(gate);
    workers.ExpectAllSucceeded();

    RegistryStore store(m_Path);
    ASSERT_TRUE(store.Problem().isEmpty()) << store.Problem().toStdString();
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < count; ++i) {
            const QString name = QLatin1String(prefix) + QString::number(i);
            ASSERT_TRUE(store.QueryValue(HKEY_CURRENT_USER, kKey, name).has_value()) << name.toStdString();
        }
    EXPECT_FALSE(store.QueryValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v1")).has_value());
    EXPECT_EQ(QDir(m_Folder).entryList({QStringLiteral("registry.db.damaged-*")}, QDir::Files).size(), 1);
    EXPECT_EQ(IntegrityCheck(m_Path), QStringLiteral("ok"));
}

// SQLite reaches the system's fcntl through the store's replacement: every
// command but the three record-lock ones goes on with its argument as given,
// a pointer as well as a number.
TEST_F(RegistryStoreTest, TheLockReplacementPassesEveryOtherCommandOn)
{
    ASSERT_TRUE(StoreProblem().isEmpty());
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    ASSERT_NE(vfs, nullptr);
    const auto fcntlCall = reinterpret_cast<int (*)(int, int, ...)>(vfs->xGetSystemCall(vfs, "fcntl"));
    ASSERT_NE(fcntlCall, nullptr);
    QTemporaryFile file(m_Folder + QStringLiteral("/fcntl-XXXXXX"));
    ASSERT_TRUE(file.open());
    const int fd = file.handle();

    // Arguments the kernel writes into, on the heap.
    auto lock = std::make_unique<struct flock>();
    lock->l_type = F_WRLCK;
    lock->l_whence = SEEK_SET;
    EXPECT_EQ(fcntlCall(fd, F_OFD_GETLK, lock.get()), 0) << std::strerror(errno);
    EXPECT_EQ(lock->l_type, F_UNLCK) << "no lock on the file";
    auto owner = std::make_unique<struct f_owner_ex>();
    owner->type = F_OWNER_PGRP;
    owner->pid = -1;
    EXPECT_EQ(fcntlCall(fd, F_GETOWN_EX, owner.get()), 0) << std::strerror(errno);
    EXPECT_EQ(owner->pid, 0) << "no owner set";
    // Numbers and commands without an argument.
    EXPECT_EQ(fcntlCall(fd, F_SETFD, FD_CLOEXEC), 0);
    EXPECT_EQ(fcntlCall(fd, F_GETFD), FD_CLOEXEC);
    const int flags = fcntlCall(fd, F_GETFL);
    EXPECT_EQ(fcntlCall(fd, F_SETFL, flags | O_NONBLOCK), 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
    // The record locks themselves still work.
    lock->l_type = F_WRLCK;
    lock->l_start = 0;
    lock->l_len = 1;
    EXPECT_EQ(fcntlCall(fd, F_SETLK, lock.get()), 0) << std::strerror(errno);
}
