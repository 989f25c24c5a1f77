#pragma once
// Small file helpers for the Setup tests: writing and reading whole files in
// the test's temporary folders.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace setuptest {

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `n` bytes of a repeating pattern that starts at `seed`, so two files of the
// same size can differ.
inline QByteArray Pattern(qsizetype n, char seed = 'a')
{
    QByteArray bytes(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char(seed + i % 23);
    return bytes;
}

// Script lines joined with CR LF, as Setup.dat is written.
inline QByteArray ScriptText(std::initializer_list<const char*> lines)
{
    QByteArray text;
    for (const char* line : lines)
        text += QByteArray(line) + "\r\n";
    return text;
}

} // namespace setuptest
