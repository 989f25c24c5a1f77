// Registry reads and writes through the access layer, each call opening and
// closing its key in a transaction of its own. A write is committed to the
// write-ahead log before it returns, so it survives a crash of the program.
#include "registry/FullRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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
