#include "app/crawl/net/PictureWriter.h"

#include "platform/WholeFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crawl {

namespace {

// An unnamed file (O_TMPFILE) is given its name through /proc; without
// /proc the writer makes a named temporary file instead.
bool UnnamedFilesLinkable()
{
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

} // namespace

PictureWriter::PictureWriter() = default;

PictureWriter::~PictureWriter()
{
    Discard();
}

PictureWriter::Result PictureWriter::Fail(int errorNumber)
{
    return platform::IsDiskFullError(errorNumber) ? Result::DiskFull : Result::Failed;
}

PictureWriter::Result PictureWriter::Open(const QString& target)
{
    Discard();
    m_Target = target;
    const QFileInfo info(target);
    // Where the file system has them, the body goes to an unnamed file in
    // the target's folder: no name to make and remove for each picture, and
    // nothing left behind when the program is killed.
    if (UnnamedFilesLinkable()) {
        const int fd =
            ::open(QFile::encodeName(info.absolutePath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_Fd = fd;
            return Result::Ok;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Fail(errno);
    }
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                           QStringLiteral(".XXXXXX.part"));
    // Made with 0666 less the user's umask, as the user's other new files are.
    const int fd = platform::CreateUniqueFile(pattern, 5);
    if (fd < 0)
        return Fail(errno);
    m_Fd = fd;
    m_Temp = QFile::decodeName(pattern);
    return Result::Ok;
}

PictureWriter::Result PictureWriter::Write(const QByteArray& bytes)
{
    if (m_Fd < 0)
        return Result::Failed;
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_Fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(errno);
        if (n == 0)
            return Result::DiskFull; // nothing stored and no error: no room left
        // A short write is followed by another for the rest; on a full
        // volume that one answers ENOSPC.
        p += n;
        left -= n;
    }
    return Result::Ok;
}

PictureWriter::Result PictureWriter::Commit()
{
    if (m_Fd < 0)
        return Result::Failed;
    // Where no file has the target's name yet, the written file gets that
    // name in one step: linkat never replaces a file, so the target appears
    // whole or not at all. The temporary file then goes as on Discard. A
    // target that exists is replaced by the rename below.
    const QByteArray target = QFile::encodeName(m_Target);
    if (m_Temp.isEmpty()) {
        // An unnamed file gets its name through its descriptor.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_Fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0) {
            Discard();
            return Result::Ok;
        }
        // The target exists: the body takes a hidden name of its own, then
        // replaces the target in one rename below.
        const QFileInfo info(m_Target);
        for (int attempt = 0; m_Temp.isEmpty(); ++attempt) {
            const int linkError = errno;
            if (linkError != EEXIST || attempt == 100) {
                const Result result = Fail(linkError);
                Discard();
                return result;
            }
            // Six letters or digits, as the leftovers of a kill are known by.
            QString letters;
            for (int i = 0; i < 6; ++i)
                letters += QLatin1Char("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                           [QRandomGenerator::global()->bounded(62)]);
            const QString temp = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                 QLatin1Char('.') + letters + QStringLiteral(".part");
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(temp).constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                m_Temp = temp;
        }
    } else if (::linkat(AT_FDCWD, QFile::encodeName(m_Temp).constData(), AT_FDCWD, target.constData(), 0) ==
               0) {
        Discard();
        return Result::Ok;
    } else if (const int linkError = errno; linkError != EEXIST && platform::IsDiskFullError(linkError)) {
        Discard();
        return Result::DiskFull;
    }
    ::close(m_Fd);
    m_Fd = -1;
    // rename() replaces an existing target in one step.
    if (std::rename(QFile::encodeName(m_Temp).constData(), target.constData()) != 0) {
        const Result result = Fail(errno);
        Discard();
        return result;
    }
    m_Temp.clear();
    return Result::Ok;
}

void PictureWriter::Discard()
{
    if (m_Fd >= 0) {
        ::close(m_Fd);
        m_Fd = -1;
    }
    if (!m_Temp.isEmpty()) {
        ::unlink(QFile::encodeName(m_Temp).constData());
        m_Temp.clear();
    }
}

} // namespace crawl
