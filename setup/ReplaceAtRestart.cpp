#include "ReplaceAtRestart.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool ReplaceFileAtRestart(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes a temporary file in the destination's folder and
    // renames it into place on commit; the busy file itself is never opened.
    QSaveFile out(destination);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFile::NoError)
            return false;
        if (out.write(chunk) != chunk.size())
            return false;
    }
    if (!out.setPermissions(in.permissions()))
        return false;
    return out.commit();
}
