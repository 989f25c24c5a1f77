#pragma once
// What every harness shares: a QCoreApplication in a private temporary home
// (HOME, the XDG folders and TARNWELL_REGISTRY point into it, so a run
// touches none of the user's files), a prompt that answers every message
// without a word, and whole-file helpers for readers that take a path.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

// Sets up the private home and the application object once per process.
void Init();
// A folder of its own inside the private home, ending with "/".
QString Folder(const char* name);
// Replaces `path` with `bytes`; aborts when that fails, since the harness
// would test nothing.
void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);
// Stops the run with `what` when `condition` does not hold: a broken
// promise of a reader is a finding like a crash.
void Check(bool condition, const char* what);

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzzsupport
