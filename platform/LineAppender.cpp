#include "platform/LineAppender.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qint64 kBlock = 64 * 1024;

// Waits for the file's lock. False where the file system keeps no locks:
// the caller goes on without, as every writer there must.
bool TakeLock(int fd, int how)
{
    for (;;) {
        if (::flock(fd, how) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// The open file is the one `path` names now.
bool NamesFile(const QByteArray& path, int fd)
{
    struct stat named {};
    struct stat open {};
    return ::stat(path.constData(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

// The length up to and including the file's last "\n"; 0 when it has none.
// Read backwards in blocks: a list file can be large, its fragment is short.
qint64 LastLineEnd(int fd, qint64 size)
{
    QByteArray block;
    for (qint64 end = size; end > 0;) {
        const qint64 start = qMax<qint64>(0, end - 4096);
        block.resize(end - start);
        if (::pread(fd, block.data(), size_t(block.size()), off_t(start)) != block.size())
            return -1;
        const qsizetype at = block.lastIndexOf('\n');
        if (at >= 0)
            return start + at + 1;
        end = start;
    }
    return 0;
}

// True when the bytes from `from` to `size` hold a CR before their last byte:
// lines of another making (ended by CR alone), not one line cut short.
bool HoldsInnerReturn(int fd, qint64 from, qint64 size)
{
    QByteArray block;
    for (qint64 at = from; at < size - 1;) {
        const qint64 length = qMin(kBlock, size - 1 - at);
        block.resize(length);
        if (::pread(fd, block.data(), size_t(length), off_t(at)) != length)
            return true; // unreadable: leave it alone
        if (block.contains('\r'))
            return true;
        at += length;
    }
    return false;
}

// Reads the whole file from its start; false on a read error.
bool ReadWhole(int fd, QByteArray& bytes)
{
    bytes.clear();
    char block[kBlock];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(block, n);
    }
}

// Opens `path` for reading and takes its lock, `how`; -1 when there is no
// such file. The open file is the one the name stands for once the lock is
// held (a writer may have replaced it meanwhile).
int OpenLocked(const QByteArray& path, int flags, int how)
{
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(path.constData(), flags | O_CLOEXEC);
        if (fd < 0)
            return -1;
        TakeLock(fd, how); // where the file system keeps no locks, without
        if (NamesFile(path, fd) || attempt == 8)
            return fd;
        ::close(fd);
    }
}

} // namespace

JournalMark MarkJournal(const QString& path)
{
    JournalMark mark;
    const int fd = OpenLocked(QFile::encodeName(path), O_RDONLY, LOCK_SH);
    if (fd < 0)
        return mark;
    char block[kBlock];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        mark.lines += std::count(block, block + n, '\n');
    }
    ::close(fd);
    return mark;
}

void DropLinesThrough(const QString& path, JournalMark mark)
{
    const QByteArray name = QFile::encodeName(path);
    // Held until the new file is in place: an append of another writer
    // waits, then finds the new file under the name.
    const int fd = OpenLocked(name, O_RDONLY, LOCK_EX);
    if (fd < 0)
        return;
    QByteArray bytes;
    if (!ReadWhole(fd, bytes)) {
        ::close(fd);
        return;
    }
    qsizetype from = 0;
    for (qint64 line = 0; line < mark.lines && from < bytes.size(); ++line) {
        const qsizetype end = bytes.indexOf('\n', from);
        if (end < 0) {
            from = bytes.size();
            break;
        }
        from = end + 1;
    }
    QByteArray rest = bytes.sliced(std::min(from, bytes.size()));
    rest.truncate(WholeLinesLength(rest));
    if (rest.isEmpty())
        ::unlink(name.constData());
    else
        WriteWholeFile(path, rest, WholeFileWriter::Durability::Rename);
    ::close(fd);
}

qsizetype WholeLinesLength(const QByteArray& bytes)
{
    return bytes.lastIndexOf('\n') + 1;
}

LineAppender::LineAppender(const QString& path) : m_Path(path) {}

LineAppender::~LineAppender()
{
    Close();
}

bool LineAppender::Fail(int errorNumber, const QString& what)
{
    m_DiskFull = IsDiskFullError(errorNumber);
    m_Error = what + QStringLiteral(" ") + QDir::toNativeSeparators(m_Path) + QStringLiteral(": ") +
              QString::fromLocal8Bit(std::strerror(errorNumber));
    return false;
}

bool LineAppender::OpenFile()
{
    const int fd =
        ::open(QFile::encodeName(m_Path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(errno, QStringLiteral("Could not open"));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Fail(error, QStringLiteral("Could not open"));
    }
    m_Fd = fd;
    m_Device = st.st_dev;
    m_Inode = st.st_ino;
    m_Size = -1; // its end is looked at under the lock
    return true;
}

bool LineAppender::Lock(qint64& size)
{
    const QByteArray name = QFile::encodeName(m_Path);
    for (int attempt = 0;; ++attempt) {
        if (m_Fd < 0 && !OpenFile())
            return false;
        // Where the file system keeps no locks, the append goes on without.
        TakeLock(m_Fd, LOCK_EX);
        // The name's file, looked up under the lock, gives its length too.
        struct stat st {};
        if (::stat(name.constData(), &st) == 0 && st.st_dev == m_Device && st.st_ino == m_Inode) {
            size = st.st_size;
            return true;
        }
        if (attempt == 8) {
            if (::fstat(m_Fd, &st) != 0) {
                Fail(errno, QStringLiteral("Could not write"));
                Unlock();
                return false;
            }
            size = st.st_size;
            return true;
        }
        // Replaced, moved away or removed since it was opened: the lines
        // belong in the file the name stands for now.
        Close();
    }
}

void LineAppender::Unlock()
{
    if (m_Fd >= 0)
        ::flock(m_Fd, LOCK_UN);
}

bool LineAppender::MendEnd(qint64 size)
{
    m_Separator = false;
    if (size > 0) {
        char last = 0;
        if (::pread(m_Fd, &last, 1, off_t(size - 1)) != 1)
            return Fail(errno ? errno : EIO, QStringLiteral("Could not read"));
        if (last != '\n') {
            // A fragment at the end would glue itself to the next line.
            const qint64 whole = LastLineEnd(m_Fd, size);
            if (whole < 0)
                return Fail(errno ? errno : EIO, QStringLiteral("Could not read"));
            if (HoldsInnerReturn(m_Fd, whole, size)) {
                // Not a line cut short but text of another making (lines
                // ended by CR alone): it stays, and the next line starts on its own.
                m_Separator = true;
            } else {
                if (::ftruncate(m_Fd, off_t(whole)) != 0)
                    return Fail(errno, QStringLiteral("Could not repair"));
                size = whole;
            }
        }
    }
    m_Size = size;
    return true;
}

bool LineAppender::Open()
{
    if (m_Fd >= 0)
        return true;
    qint64 size = 0;
    if (!Lock(size))
        return false;
    const bool ok = MendEnd(size);
    Unlock();
    if (!ok)
        Close();
    return ok;
}

bool LineAppender::Append(const QByteArray& lines)
{
    qint64 size = 0;
    if (!Lock(size))
        return false;
    // Another writer has been at the file since our last line: its end is
    // looked at again.
    if (size != m_Size && !MendEnd(size)) {
        Unlock();
        return false;
    }
    const QByteArray bytes = m_Separator ? "\r\n" + lines : lines;
    const qint64 start = m_Size;
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_Fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Nothing stored and no error means no room left, as does ENOSPC.
            Fail(n == 0 ? ENOSPC : errno, QStringLiteral("Could not write"));
            // Back to the last whole line; the fragment would join the next
            // one. Only our own bytes are cut: when the file has grown past
            // them (a writer that takes no lock), the next append drops them.
            const qint64 written = bytes.size() - left;
            m_Size = -1;
            if (written == 0) {
                m_Size = start;
            } else if (struct stat st{}; ::fstat(m_Fd, &st) == 0 && st.st_size == start + written) {
                if (::ftruncate(m_Fd, off_t(start)) == 0)
                    m_Size = start;
            }
            Unlock();
            return false;
        }
        p += n;
        left -= n;
    }
    m_Size = start + bytes.size();
    m_Separator = false;
    Unlock();
    return true;
}

void LineAppender::Close()
{
    if (m_Fd >= 0) {
        ::close(m_Fd);
        m_Fd = -1;
    }
}

bool AppendLines(const QString& path, const QByteArray& lines, QString* error, bool* diskFull)
{
    LineAppender appender(path);
    const bool ok = appender.Open() && appender.Append(lines);
    if (error)
        *error = appender.ErrorString();
    if (diskFull)
        *diskFull = appender.DiskFull();
    return ok;
}

} // namespace platform
