/*
 * Replaces a file as a whole: the new content goes into a hidden temporary file in the target's
 * folder, which is then renamed over the target. Data passes from Write through a memory buffer to
 * Flush, and Commit writes the rest, syncs if asked, closes and renames. Until that rename the
 * target is untouched. The first failure is remembered and makes later writes and the commit fail,
 * and Discard removes the temporary file, also from the destructor when Commit was never reached.
 */
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qsizetype kBufferSize = 256 * 1024;

QString ErrnoText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

void SyncFolder(const QString& folder)
{
    // The rename is an entry in the folder, which syncing the file itself does not cover. Errors
    // are ignored because the target has already been replaced by then.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

int CreateUniqueFile(QByteArray& pattern, int suffixLength, unsigned mode)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Start of the six X characters: "a-XXXXXX.txt" with a suffix length of 4 gives 12 - 4 - 6 =
    // 2. They are overwritten in place, so the caller reads the chosen name from its own pattern.
    const qsizetype at = pattern.size() - suffixLength - 6;
    if (suffixLength < 0 || at < 0 || pattern.mid(at, 6) != "XXXXXX") {
        errno = EINVAL;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (qsizetype i = at; i < at + 6; ++i)
            pattern[i] = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::open(pattern.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        // O_EXCL makes a taken name fail with EEXIST, the one error worth another draw. Any other
        // error goes back at once with errno still set for the caller.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool IsDiskFullError(int errorNumber)
{
    return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG;
}

WholeFileWriter::WholeFileWriter(const QString& target, Durability durability)
    : m_Target(target), m_Durability(durability)
{
}

WholeFileWriter::~WholeFileWriter()
{
    Discard();
}

void WholeFileWriter::SetNewFileMode(unsigned mode)
{
    // Matters only before Open creates the temporary file, and the bits of an existing regular
    // target take precedence over it.
    m_NewFileMode = mode;
}

void WholeFileWriter::Fail(int errorNumber, const QString& what)
{
    // Keeps the first cause; a later error is usually only a consequence and would hide the text
    // and the disk-full flag.
    if (m_Failed)
        return;
    m_Failed = true;
    m_DiskFull = IsDiskFullError(errorNumber);
    m_Error = what + QStringLiteral(": ") + ErrnoText(errorNumber);
}

bool WholeFileWriter::Open()
{
    if (m_Fd >= 0)
        return true;
    const QFileInfo info(m_Target);
    const QString name = info.fileName();
    if (name.isEmpty()) {
        Fail(EINVAL, m_Target);
        return false;
    }
    // Hidden, and named so that no pattern of the program's own files matches it.
    QByteArray pattern =
        QFile::encodeName(info.path() + QLatin1String("/.") + name + QLatin1String(".part-XXXXXX"));
    // A new file is made with its mode, which the system reduces by the umask.
    const int fd = CreateUniqueFile(pattern, 0, m_NewFileMode);
    if (fd < 0) {
        Fail(errno, QStringLiteral("Could not create a file in ") + QDir::toNativeSeparators(info.path()));
        return false;
    }
    m_Fd = fd;
    m_Temp = QFile::decodeName(pattern);

    // An existing regular target keeps its permission bits; a link is replaced.
    struct stat existing {};
    // fchmod is not subject to the umask, so a target with 0664 keeps exactly that even under a
    // umask of 022.
    if (::lstat(QFile::encodeName(m_Target).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(m_Fd, existing.st_mode & 07777);
    m_Buffer.reserve(kBufferSize);
    return true;
}

bool WholeFileWriter::Write(const char* data, qint64 size)
{
    if (m_Failed)
        return false;
    if (m_Fd < 0 && !Open())
        return false;
    // With 200000 bytes buffered, another 100000 would pass the limit of 262144, so the 200000 go
    // out first and the new bytes start an empty buffer.
    if (m_Buffer.size() + size > kBufferSize && !Flush())
        return false;
    // The buffer is empty here: anything in it plus a block this large exceeds the limit and was
    // flushed above. Replacing it therefore loses nothing.
    if (size >= kBufferSize) {
        m_Buffer = QByteArray(data, size);
        return Flush();
    }
    m_Buffer.append(data, size);
    return true;
}

bool WholeFileWriter::Write(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

bool WholeFileWriter::Flush()
{
    const char* p = m_Buffer.constData();
    qint64 left = m_Buffer.size();
    while (left > 0) {
        // A write may store only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(m_Fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Fail(errno, QStringLiteral("Could not write ") + QDir::toNativeSeparators(m_Target));
            return false;
        }
        if (n == 0) {
            // Nothing stored and no error: the volume has no room left.
            Fail(ENOSPC, QStringLiteral("Could not write ") + QDir::toNativeSeparators(m_Target));
            return false;
        }
        p += n;
        left -= n;
    }
    m_Buffer.clear();
    return true;
}

bool WholeFileWriter::Commit()
{
    // A commit without any write still makes a file, so the target ends up empty. If opening
    // fails, the check below sees it through m_Failed.
    if (m_Fd < 0 && !m_Failed)
        Open();
    if (m_Failed || !Flush()) {
        Discard();
        return false;
    }
    // The sync must come before the rename; otherwise a crash could leave the target's name on
    // content that never reached the disk.
    if (m_Durability == Durability::Sync && ::fsync(m_Fd) != 0) {
        Fail(errno, QStringLiteral("Could not save ") + QDir::toNativeSeparators(m_Target));
        Discard();
        return false;
    }
    const int fd = m_Fd;
    // Cleared before closing, since the descriptor must not be closed again by Discard when close
    // reports an error: its number may already belong to another file.
    m_Fd = -1;
    if (::close(fd) != 0) {
        Fail(errno, QStringLiteral("Could not save ") + QDir::toNativeSeparators(m_Target));
        Discard();
        return false;
    }
    // Both names lie in one folder, so the rename replaces the target in one step, and readers see
    // either the old file or the new one.
    if (::rename(QFile::encodeName(m_Temp).constData(), QFile::encodeName(m_Target).constData()) != 0) {
        Fail(errno, QStringLiteral("Could not replace ") + QDir::toNativeSeparators(m_Target));
        Discard();
        return false;
    }
    // The temporary name is gone after the rename; forgetting it keeps the destructor from
    // unlinking a file that might have taken that name since.
    m_Temp.clear();
    if (m_Durability == Durability::Sync)
        SyncFolder(QFileInfo(m_Target).path());
    return true;
}

void WholeFileWriter::Discard()
{
    if (m_Fd >= 0) {
        ::close(m_Fd);
        m_Fd = -1;
    }
    if (!m_Temp.isEmpty()) {
        ::unlink(QFile::encodeName(m_Temp).constData());
        m_Temp.clear();
    }
    m_Buffer.clear();
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, WholeFileWriter::Durability durability,
                    QString* error, bool* diskFull)
{
    WholeFileWriter writer(path, durability);
    // The first step that fails stops the chain, and the error is copied out before the writer's
    // destructor cleans up.
    const bool ok = writer.Open() && writer.Write(bytes) && writer.Commit();
    if (error)
        *error = writer.ErrorString();
    if (diskFull)
        *diskFull = writer.DiskFull();
    return ok;
}

} // namespace platform
