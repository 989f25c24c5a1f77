#include "platform/LineAppender.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The length up to and including the file's last "\n"; 0 when it has none.
// Read backwards in blocks: a list file can be large, its fragment is short.
qint64 LastLineEnd(int fd, qint64 size)
{
    constexpr qint64 kBlock = 64 * 1024;
    QByteArray block;
    for (qint64 end = size; end > 0;) {
        const qint64 start = qMax<qint64>(0, end - kBlock);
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
    constexpr qint64 kBlock = 64 * 1024;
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

} // namespace

qint64 JournalMark(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

void DropLinesThrough(const QString& path, qint64 mark)
{
    QFile file(path);
    if (!file.exists())
        return;
    if (file.size() <= mark) {
        file.remove();
        return;
    }
    if (!file.open(QIODevice::ReadOnly) || !file.seek(mark))
        return;
    const QByteArray rest = file.readAll();
    file.close();
    WriteWholeFile(path, rest.left(WholeLinesLength(rest)), WholeFileWriter::Durability::Rename);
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

void LineAppender::Fail(int errorNumber, const QString& what)
{
    m_DiskFull = IsDiskFullError(errorNumber);
    m_Error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorNumber));
}

bool LineAppender::Open()
{
    if (m_Fd >= 0)
        return true;
    const QString shown = QDir::toNativeSeparators(m_Path);
    const int fd = ::open(QFile::encodeName(m_Path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(errno, QStringLiteral("Could not open ") + shown);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fail(errno, QStringLiteral("Could not open ") + shown);
        ::close(fd);
        return false;
    }
    qint64 size = st.st_size;
    if (size > 0) {
        // A fragment at the end would glue itself to the next line.
        const int readable = ::open(QFile::encodeName(m_Path).constData(), O_RDONLY | O_CLOEXEC);
        const qint64 whole = readable >= 0 ? LastLineEnd(readable, size) : -1;
        const bool foreign = whole >= 0 && whole < size && HoldsInnerReturn(readable, whole, size);
        const int readError = errno;
        if (readable >= 0)
            ::close(readable);
        if (whole < 0) {
            Fail(readError ? readError : EIO, QStringLiteral("Could not read ") + shown);
            ::close(fd);
            return false;
        }
        if (foreign) {
            // Not a line cut short but text of another making (lines ended
            // by CR alone): it stays, and the next line starts on its own.
            m_Separator = true;
        } else if (whole < size) {
            if (::ftruncate(fd, off_t(whole)) != 0) {
                Fail(errno, QStringLiteral("Could not repair ") + shown);
                ::close(fd);
                return false;
            }
            size = whole;
        }
    }
    m_Fd = fd;
    m_Size = size;
    return true;
}

bool LineAppender::Append(const QByteArray& lines)
{
    if (m_Fd < 0 && !Open())
        return false;
    const QByteArray bytes = m_Separator ? "\r\n" + lines : lines;
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    qint64 at = m_Size;
    while (left > 0) {
        const ssize_t n = ::pwrite(m_Fd, p, size_t(left), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Nothing stored and no error means no room left, as does ENOSPC.
            Fail(n == 0 ? ENOSPC : errno,
                 QStringLiteral("Could not write ") + QDir::toNativeSeparators(m_Path));
            // Back to the last whole line; the fragment would join the next one.
            if (::ftruncate(m_Fd, off_t(m_Size)) != 0) {
                // The cut failed too: the next Open drops the fragment.
                Close();
            }
            return false;
        }
        p += n;
        left -= n;
        at += n;
    }
    m_Size = at;
    m_Separator = false;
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
