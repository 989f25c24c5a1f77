// A generated picture site on 127.0.0.1 for the crawl benchmark: an index
// page linking PAGES gallery pages, each showing PICTURES pictures of about
// 20 KB. Prints its address, then serves until killed.
//   bench_site [PAGES] [PICTURES]
#include "TestSite.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
    const int pictures = argc > 2 ? std::atoi(argv[2]) : 20;
    testsupport::TestSite site;
    QByteArray index = "<html><head><title>Galleries</title></head><body>";
    for (int p = 0; p < pages; ++p) {
        index += "<a href=\"gallery" + QByteArray::number(p) + ".html\">Gallery " + QByteArray::number(p) +
                 "</a>\n";
        QByteArray page = "<html><head><title>Gallery " + QByteArray::number(p) + "</title></head><body>";
        for (int i = 0; i < pictures; ++i) {
            const QByteArray name = "g" + QByteArray::number(p) + "_" + QByteArray::number(i) + ".jpg";
            page += "<img src=\"pics/" + name + "\">\n";
            QByteArray body(20000, char('a' + (p + i) % 26));
            body.prepend("\xFF\xD8\xFF\xE0");
            site.File(QStringLiteral("/pics/") + QString::fromLatin1(name), body, "image/jpeg");
        }
        site.Page(QStringLiteral("/gallery%1.html").arg(p), page + "</body></html>");
    }
    site.Page(QStringLiteral("/index.html"), index + "</body></html>");
    std::printf("%s\n", site.Url(QStringLiteral("/index.html")).toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
