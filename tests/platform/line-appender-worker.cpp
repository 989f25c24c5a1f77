// A second writer for the whole-line append tests: appends COUNT lines
// "NAME-i" (padded to lengths that vary) to FILE once GATE exists, either
// through one appender kept open ("kept") or one open per line ("each").
// Exit status 0 when every append reported success.
//   line-appender-worker FILE NAME COUNT kept|each GATE
#include "platform/LineAppender.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    const QString path = QFile::decodeName(argv[1]);
    const QByteArray name = argv[2];
    const int count = std::atoi(argv[3]);
    const bool kept = qstrcmp(argv[4], "kept") == 0;
    // Both writers start at once, so that their appends meet.
    for (int waited = 0; ::access(argv[5], F_OK) != 0; ++waited) {
        if (waited > 20000)
            return 3;
        ::usleep(500);
    }
    platform::LineAppender appender(path);
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray line = name + '-' + QByteArray::number(i) + ' ' + QByteArray(i % 37, 'x') + "\r\n";
        if (!(kept ? appender.Append(line) : platform::AppendLines(path, line)))
            ++failed;
    }
    return failed == 0 ? 0 : 1;
}
