// A stand-in for a running product in the Setup tests: it holds the
// product's running lock, deletes "CloseNow" at start-up, polls it every two
// seconds as the product does, and on "True" saves a setting (as the
// product's exit does) and ends. Usage: CloseNowStandIn <product>.
#include "platform/SingleInstance.h"
#include "registry/FullRegistry.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString product = QString::fromLocal8Bit(argv[1]);
    platform::SingleInstanceLock lock(product);
    if (!lock.TryAcquire())
        return 3;
    const QString root = QStringLiteral("Software\\Tarnwell\\") + product;
    const QString settings = root + QStringLiteral("\\Settings");
    using namespace FullRegistry;
    DeleteRegEntry(HKEY_CURRENT_USER, settings, QStringLiteral("CloseNow"));
    std::printf("ready\n");
    std::fflush(stdout);

    QTimer closeTimer;
    QObject::connect(&closeTimer, &QTimer::timeout, [&] {
        const QString request =
            GetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("CloseNow"), QStringLiteral("False"));
        if (request.compare(QLatin1String("True"), Qt::CaseInsensitive) != 0)
            return;
        SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Position"), QStringLiteral("Left"),
                    QStringLiteral("120"));
        QCoreApplication::quit();
    });
    closeTimer.start(2000);
    return QCoreApplication::exec();
}
