// Helper process for the registry's concurrency and crash tests.
//   registry-worker write PREFIX COUNT   writes PREFIX0..PREFIX<COUNT-1> under the test key
//   registry-worker flip                 rewrites one large value, alternating two contents, until killed
// With "--wait" after the command, the worker says "ready" and waits for a line on its standard input
// before it opens the store, so that several workers can be started at one moment.
#include "registry/FullRegistry.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.removeAll(QStringLiteral("--wait")) > 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
    }
    const QString key = QStringLiteral("Software\\Tarnwell\\Test\\Shared");
    if (args.size() == 4 && args[1] == QLatin1String("write")) {
        const int count = args[3].toInt();
        for (int i = 0; i < count; ++i) {
            const QString name = args[2] + QString::number(i);
            if (!FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, key, name, name)) {
                std::fprintf(stderr, "write %d failed: %s\n", i,
                             FullRegistry::StoreProblem().toLocal8Bit().constData());
                return 1;
            }
            // Read the other side's values too, so reads and writes interleave.
            FullRegistry::GetRegStrings(FullRegistry::HKEY_CURRENT_USER, key);
        }
        return 0;
    }
    if (args.size() == 2 && args[1] == QLatin1String("flip")) {
        const QString a(200000, QLatin1Char('A'));
        const QString b(200000, QLatin1Char('B'));
        for (long i = 0;; ++i) {
            FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, key, QStringLiteral("Big"),
                                      i % 2 ? b : a);
            FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER,
                                      key + QStringLiteral("\\N") + QString::number(i % 50),
                                      QStringLiteral("i"), QString::number(i));
            if (i == 0) {
                std::printf("started\n");
                std::fflush(stdout);
            }
        }
    }
    std::fprintf(stderr, "usage: registry-worker write PREFIX COUNT | flip  [--wait]\n");
    return 2;
}
