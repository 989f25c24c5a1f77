// Loads an "OldLinks.List" of 1,000,000 links and prints the time taken and
// the process's peak memory, for the visited-link lists' memory mark; then
// the same for a save that rewrites the whole file.
#include "app/linkhistory/OldLinks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

using linkhistory::OldLinks;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    {
        QFile f(folder + QStringLiteral("OldLinks.List"));
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < 1000000; ++i)
            f.write("http://site" + QByteArray::number(i % 97) + ".test/gallery/" + QByteArray::number(i) +
                    "/page.html\r\n");
    }
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    OldLinks links([&] { return folder; });
    links.LoadOldLinks();
    const qint64 ms = timer.elapsed();
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    std::printf("LoadOldLinks: %lld links in %lld ms; peak memory %ld MB (%ld MB before loading)\n",
                static_cast<long long>(links.OldList().Count()), static_cast<long long>(ms),
                after.ru_maxrss / 1024, before.ru_maxrss / 1024);
    // A link taken back: the save rewrites the whole file.
    links.ForgetLink(QStringLiteral("http://site0.test/gallery/0/page.html"));
    timer.restart();
    const bool saved = links.SaveOldLinks();
    const qint64 saveMs = timer.elapsed();
    struct rusage rewritten {};
    getrusage(RUSAGE_SELF, &rewritten);
    std::printf("SaveOldLinks rewriting the file: %s in %lld ms; peak memory %ld MB\n",
                saved ? "saved" : "FAILED", static_cast<long long>(saveMs), rewritten.ru_maxrss / 1024);
    return 0;
}
