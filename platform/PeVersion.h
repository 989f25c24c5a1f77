#pragma once
// The file version that a Windows program or library carries in its version
// resource. Files of other kinds have none, so their text is empty.
#include <QByteArray>
#include <QString>

namespace platform {

// The root fixed file information's file version as "a.b.c.d" (the high and
// low halves of dwFileVersionMS, then of dwFileVersionLS); "" when the file
// is missing, is no PE file, or carries no version resource.
QString PeFileVersionText(const QString& path);
// The same, for a file's bytes.
QString PeFileVersionText(const QByteArray& image);

} // namespace platform
