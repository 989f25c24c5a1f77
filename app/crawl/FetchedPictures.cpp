#include "app/crawl/FetchedPictures.h"

#include "platform/Sha256.h"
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
    QByteArray bytes = file.readAll();
    // A last line without its line end is an append cut short.
    bytes.truncate(platform::WholeLinesLength(bytes));
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype first = line.indexOf('\t');
        const qsizetype second = first < 0 ? -1 : line.indexOf('\t', first + 1);
        if (first != 64 || second < 0)
            continue;
        const QByteArray hash = QByteArray::fromHex(line.first(first));
        const QString name = QString::fromUtf8(line.sliced(first + 1, second - first - 1));
        const QString address = QString::fromUtf8(line.sliced(second + 1));
        if (hash.size() != 32 || name.isEmpty() || address.isEmpty() || name == QLatin1String(".") ||
            name == QLatin1String("..") || name.contains(QLatin1Char('/')))
            continue;
        Note(address, hash, name);
    }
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
