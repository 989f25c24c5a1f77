#include "app/crawl/FetchedPictures.h"

#include "platform/Sha256.h"
#include "platform/System.h"
#include "platform/WholeFile.h"

#include <QFile>

namespace crawl {

FetchedPictures::FetchedPictures(std::function<QString()> targetFolder)
    : m_TargetFolder(std::move(targetFolder))
{
}

void FetchedPictures::Note(const QString& address, const QByteArray& hash, const QString& file)
{
    m_ByAddress.insert(address, {hash, file});
    QStringList& files = m_FilesByHash[hash];
    if (!files.contains(file))
        files << file;
}

void FetchedPictures::Load()
{
    m_File.reset();
    m_ByAddress.clear();
    m_FilesByHash.clear();
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    // About 120 bytes a line: room for them all at once.
    m_ByAddress.reserve(file.size() / 100 + 1);
    // Read a piece at a time and each line in place, with a turn for the
    // window now and then: a memory of years holds hundreds of thousands of
    // lines, and none of them is copied on its way.
    constexpr qint64 Piece = 1 << 20;
    constexpr int LinesPerTurn = 8192;
    int sinceTurn = 0;
    QByteArray carry;
    for (;;) {
        QByteArray block = file.read(Piece);
        if (block.isEmpty())
            break; // what is left in `carry` has no line end: an append cut short
        if (!carry.isEmpty()) {
            block.prepend(carry);
            carry.clear();
        }
        qsizetype start = 0;
        for (qsizetype end = block.indexOf('\n'); end >= 0; end = block.indexOf('\n', start)) {
            TakeLine(QByteArrayView(block.constData() + start, end - start));
            start = end + 1;
            if (++sinceTurn == LinesPerTurn) {
                sinceTurn = 0;
                platform::YieldToEventLoop();
            }
        }
        carry = block.sliced(start);
    }
}

void FetchedPictures::TakeLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    const qsizetype first = line.indexOf('\t');
    const qsizetype second = first < 0 ? -1 : line.indexOf('\t', first + 1);
    if (first != 64 || second < 0)
        return;
    const QByteArray hash = QByteArray::fromHex(line.first(first).toByteArray());
    const QString name = QString::fromUtf8(line.sliced(first + 1, second - first - 1));
    const QString address = QString::fromUtf8(line.sliced(second + 1));
    if (hash.size() != 32 || name.isEmpty() || address.isEmpty() || name == QLatin1String(".") ||
        name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return;
    Note(address, hash, name);
}

bool FetchedPictures::Record(const QString& address, const QByteArray& sha256, const QString& file)
{
    if (address.isEmpty() || file.isEmpty() || sha256.size() != 32)
        return true;
    const auto known = m_ByAddress.constFind(address);
    if (known != m_ByAddress.cend() && known->hash == sha256 && known->file == file)
        return true;
    Note(address, sha256, file);
    if (m_TargetFolder().isEmpty())
        return true;
    // An address or a name never holds a line end or a tab: the address
    // comes escaped from the page, the name had its control characters
    // replaced. Either is checked, as a line of another shape would be lost.
    if (address.contains(QLatin1Char('\n')) || address.contains(QLatin1Char('\r')) ||
        file.contains(QLatin1Char('\t')) || file.contains(QLatin1Char('\n')) ||
        file.contains(QLatin1Char('\r')))
        return true;
    const QString path = FilePath();
    if (!m_File || m_File->Path() != path)
        m_File = std::make_unique<platform::LineAppender>(path);
    const bool written =
        m_File->Append(sha256.toHex() + '\t' + file.toUtf8() + '\t' + address.toUtf8() + '\n');
    m_LastError = written ? QString() : m_File->ErrorString();
    return written;
}

bool FetchedPictures::Forget()
{
    m_File.reset();
    m_ByAddress.clear();
    m_FilesByHash.clear();
    if (m_TargetFolder().isEmpty() || !QFile::exists(FilePath())) {
        m_LastError.clear();
        return true;
    }
    QString error;
    const bool written = platform::WriteWholeFile(FilePath(), QByteArray(),
                                                  platform::WholeFileWriter::Durability::Sync, &error);
    m_LastError = written ? QString() : error;
    return written;
}

QByteArray FetchedPictures::HashOfFile(const QString& path)
{
    return platform::Sha256::OfFile(path);
}

} // namespace crawl
