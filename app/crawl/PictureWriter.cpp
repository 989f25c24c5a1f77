#include "PictureWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace crawl {

PictureWriter::PictureWriter() = default;

PictureWriter::~PictureWriter()
{
    Discard();
}

PictureWriter::Result PictureWriter::Failure() const
{
    // QFile reports ENOSPC as a resource error.
    return m_File && m_File->error() == QFileDevice::ResourceError ? Result::DiskFull : Result::Failed;
}

PictureWriter::Result PictureWriter::Open(const QString& target)
{
    m_Target = target;
    const QFileInfo info(target);
    m_File = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                              QStringLiteral(".XXXXXX.part"));
    if (!m_File->open()) {
        const Result result = Failure();
        m_File.reset();
        return result;
    }
    return Result::Ok;
}

PictureWriter::Result PictureWriter::Write(const QByteArray& bytes)
{
    if (!m_File)
        return Result::Failed;
    if (m_File->write(bytes) != bytes.size())
        return Failure();
    return Result::Ok;
}

PictureWriter::Result PictureWriter::Commit()
{
    if (!m_File)
        return Result::Failed;
    if (!m_File->flush()) {
        const Result result = Failure();
        Discard();
        return result;
    }
    // Pictures are readable by everyone, as files the user saves are.
    m_File->setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
#ifdef Q_OS_LINUX
    // Where no file has the target's name yet, the written file gets that
    // name in one step: linkat never replaces a file, so the target appears
    // whole or not at all. The temporary (nameless, or its own name) then
    // goes as on Discard. A target that exists is replaced by the rename below.
    const QByteArray descriptor = "/proc/self/fd/" + QByteArray::number(m_File->handle());
    if (m_File->handle() >= 0 && ::linkat(AT_FDCWD, descriptor.constData(), AT_FDCWD,
                                          QFile::encodeName(m_Target).constData(), AT_SYMLINK_FOLLOW) == 0) {
        m_File.reset();
        return Result::Ok;
    }
#endif
    m_File->close();
    // rename() replaces an existing target in one step.
    if (std::rename(QFile::encodeName(m_File->fileName()).constData(),
                    QFile::encodeName(m_Target).constData()) != 0) {
        Discard();
        return Result::Failed;
    }
    m_File->setAutoRemove(false);
    m_File.reset();
    return Result::Ok;
}

void PictureWriter::Discard()
{
    m_File.reset(); // removes the temporary file
}

} // namespace crawl
