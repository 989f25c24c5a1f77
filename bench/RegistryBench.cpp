// Registry reads and writes through the access layer, each call opening and
// closing its key in a transaction of its own. A write is committed to the
// write-ahead log before it returns, so it survives a crash of the program.
//
// Also: what opening the store costs (set-up check and full integrity check),
// and key trees 512 levels deep (the limit) and 5,000 or 20,000 deep (as an
// older build could write them) exported and deleted, which take time in
// proportion to the keys.
#include "registry/FullRegistry.h"
#include "registry/RegText.h"
#include "registry/RegistryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace FullRegistry;

namespace {
const QString kSettings = QStringLiteral("Software\\Tarnwell\\Vollmark\\Settings");

void BM_GetRegValue(benchmark::State& state)
{
    for (int i = 0; i < 50; ++i)
        SetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("Value%1").arg(i),
                    QStringLiteral("text %1").arg(i));
    int i = 0;
    for (auto _ : state) {
        QString v =
            GetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("Value%1").arg(i++ % 50), QString());
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetRegValue)->UseRealTime();

void BM_GetRegValueMissing(benchmark::State& state)
{
    for (auto _ : state) {
        QString v = GetRegValue(HKEY_CURRENT_USER, kSettings + QStringLiteral("\\None"), QStringLiteral("x"),
                                QStringLiteral("default"));
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetRegValueMissing)->UseRealTime();

void BM_SetRegValue(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        bool ok = SetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("NoUpdate%1").arg(i % 100),
                              QString::number(i));
        ++i;
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetRegValue)->UseRealTime();

void BM_GetRegStrings(benchmark::State& state)
{
    const QString key = kSettings + QStringLiteral("\\Parse");
    for (int i = 0; i < 100; ++i)
        SetRegValue(HKEY_CURRENT_USER, key, QString::number(i),
                    QStringLiteral("http://example.test/%1").arg(i));
    for (auto _ : state) {
        ValueTable t = GetRegStrings(HKEY_CURRENT_USER, key);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetRegStrings)->UseRealTime();
void BM_OpenStore(benchmark::State& state)
{
    SetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("Open"), QStringLiteral("1"));
    const QString path = registry::RegistryStore::DefaultLocation();
    for (auto _ : state) {
        registry::RegistryStore store(path);
        bool ok = store.Problem().isEmpty();
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenStore)->UseRealTime();

// A chain of keys `depth` levels deep below HKCU\Deep, with one value at
// the bottom. Up to the limit through the layer; deeper ones written
// directly into the tables, as an older build could have.
void MakeChain(int depth)
{
    QStringList parts{QStringLiteral("Deep")};
    for (int i = 2; i <= std::min(depth, registry::RegistryStore::kMaxDepth); ++i)
        parts << QStringLiteral("K%1").arg(i);
    SetRegValue(HKEY_CURRENT_USER, parts.join(QLatin1Char('\\')), QStringLiteral("v"), QStringLiteral("1"));
    if (depth <= registry::RegistryStore::kMaxDepth)
        return;
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(registry::RegistryStore::DefaultLocation()).constData(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = registry::RegistryStore::kMaxDepth + 1; i <= depth; ++i)
        sqlite3_exec(db, "INSERT INTO keys(parent, name, fold) SELECT max(id), 'K', 'k' FROM keys", nullptr,
                     nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_ExportDeepChain(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MakeChain(int(state.range(0)));
        state.ResumeTiming();
        QString text;
        QTextStream out(&text);
        int left = 0;
        registry::ExportTree(registry::RegistryStore::Current(), {HKEY_CURRENT_USER, QStringLiteral("Deep")},
                             out, &left);
        benchmark::DoNotOptimize(text);
        state.PauseTiming();
        DeleteKeyTree(HKEY_CURRENT_USER, QStringLiteral("Deep"));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExportDeepChain)
    ->Arg(512)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DeleteKeyTreeDeepChain(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MakeChain(int(state.range(0)));
        state.ResumeTiming();
        bool ok = DeleteKeyTree(HKEY_CURRENT_USER, QStringLiteral("Deep"));
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_DeleteKeyTreeDeepChain)
    ->Arg(512)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A registry of its own on the real disk (not a RAM folder), so syncs cost what they cost.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/registry-bench-XXXXXX"));
    qputenv("TARNWELL_REGISTRY", (dir.path() + QStringLiteral("/registry.db")).toLocal8Bit());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
