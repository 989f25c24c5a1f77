// The store under bad files, two writers at once, and writers killed mid-write.
#include "registry/RegistryStore.h"
#include "RegistryFixture.h"
#include "registry/FullRegistry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <sqlite3.h>

using namespace FullRegistry;
using registry::RegistryStore;

namespace {
const QString kKey = QStringLiteral("Software\\Tarnwell\\Test\\Shared");

QByteArray FileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString IntegrityCheck(const QString& path)
{
    sqlite3* db = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

void MakeForeignDatabase(const QString& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE photos(id INTEGER); INSERT INTO photos VALUES(1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}
} // namespace

class RegistryStoreTest : public RegistryFixture {};

struct BadFileCase {
    const char* label;
    void (*make)(const QString& path);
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
             ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), QStringLiteral("1")));
             qputenv("TARNWELL_REGISTRY", "/nonexistent-reset"); // let go of the connection
             RegistryStore::Current();
             qputenv("TARNWELL_REGISTRY", p.toLocal8Bit());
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
        qputenv("TARNWELL_REGISTRY", path.toLocal8Bit());
        c.make(path);
        const QByteArray before = FileHash(path);

        const QString problem = StoreProblem();
        EXPECT_TRUE(problem.contains(QLatin1String(c.expectedWords))) << problem.toStdString();
        EXPECT_TRUE(problem.contains(path)) << problem.toStdString();
        EXPECT_FALSE(problem.contains(QLatin1Char('\n')));
        EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), QStringLiteral("default")),
                  QStringLiteral("default"));
        EXPECT_FALSE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), QStringLiteral("2")));
        EXPECT_FALSE(DeleteRegEntry(HKEY_CURRENT_USER, kKey, QStringLiteral("v")));
        EXPECT_TRUE(GetRegStrings(HKEY_CURRENT_USER, kKey).isEmpty());
        EXPECT_EQ(FileHash(path), before);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-shm")));
    }
}

TEST_F(RegistryStoreTest, ARepairedFileIsUsedAgain)
{
    {
        QFile f(m_Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("junk");
    }
    EXPECT_FALSE(StoreProblem().isEmpty());
    QFile::remove(m_Path);
    EXPECT_TRUE(StoreProblem().isEmpty());
    EXPECT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), QStringLiteral("1")));
}

TEST_F(RegistryStoreTest, TheDatabaseIsCreatedWithItsFolders)
{
    const QString path = m_Folder + QStringLiteral("/a/b/c/registry.db");
    qputenv("TARNWELL_REGISTRY", path.toLocal8Bit());
    EXPECT_TRUE(StoreProblem().isEmpty());
    EXPECT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), QStringLiteral("1")));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing)
{
    const int count = 400;
    QProcess a, b;
    for (QProcess* p : {&a, &b})
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    a.start(QStringLiteral(REGISTRY_WORKER),
            {QStringLiteral("write"), QStringLiteral("a"), QString::number(count)});
    b.start(QStringLiteral(REGISTRY_WORKER),
            {QStringLiteral("write"), QStringLiteral("b"), QString::number(count)});
    // Meanwhile this process reads and writes the same key too.
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("c") + QString::number(i),
                                QStringLiteral("c")));
        GetRegValue(HKEY_CURRENT_USER, kKey, QStringLiteral("a0"), QString());
    }
    for (QProcess* p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    const ValueTable rows = GetRegStrings(HKEY_CURRENT_USER, kKey);
    EXPECT_EQ(rows.size(), 3 * count);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("a") + QString::number(i);
        ASSERT_EQ(GetRegValue(HKEY_CURRENT_USER, kKey, name, QString()), name);
        const QString other = QStringLiteral("b") + QString::number(i);
        ASSERT_EQ(GetRegValue(HKEY_CURRENT_USER, kKey, other, QString()), other);
    }
}

TEST_F(RegistryStoreTest, AWriterKilledMidWriteLeavesOldOrNewValue)
{
    const QString a(200000, QLatin1Char('A'));
    const QString b(200000, QLatin1Char('B'));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QProcess worker;
        worker.start(QStringLiteral(REGISTRY_WORKER), {QStringLiteral("flip")});
        ASSERT_TRUE(worker.waitForReadyRead(30000));
        QThread::msleep(20 + QRandomGenerator::global()->bounded(200));
        worker.kill(); // SIGKILL: no chance to finish the write
        ASSERT_TRUE(worker.waitForFinished(10000));

        // A fresh connection, as a program started after the crash would open it.
        RegistryStore fresh(m_Path);
        ASSERT_TRUE(fresh.Problem().isEmpty()) << fresh.Problem().toStdString();
        const auto value = fresh.QueryValue(HKEY_CURRENT_USER, kKey, QStringLiteral("Big"));
        ASSERT_TRUE(value.has_value());
        const QString text = QString::fromLocal8Bit(value->data.constData(), value->data.size() - 1);
        EXPECT_TRUE(text == a || text == b) << "length " << text.size();
        EXPECT_EQ(IntegrityCheck(m_Path), QStringLiteral("ok"));
    }
}
