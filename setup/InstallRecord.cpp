/*
 * Keeps two ordered lists of paths, files and folders, and turns them into a line-based text log
 * and back. Adding, merging and loading all go through AddFile and AddFolder, so cleaning and
 * duplicate checks sit in one place. Load empties the lists first, so entries already gathered
 * survive only if the earlier log is loaded into a second object and merged. The two free
 * functions at the end test paths against a base folder.
 */
#include "InstallRecord.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace setup {

InstallRecord::InstallRecord(QString installFolder, QString product)
    : m_InstallFolder(QDir::cleanPath(installFolder)), m_Product(std::move(product))
{
}

QString InstallRecord::Path() const
{
    return m_InstallFolder + QLatin1Char('/') + InstallRecordText::FileName;
}

void InstallRecord::AddFile(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    // Compared after cleaning, so "/opt/a/./b" and "/opt/a/b" are one entry.
    if (!m_Files.contains(clean))
        m_Files << clean;
}

void InstallRecord::AddFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (!m_Folders.contains(clean))
        m_Folders << clean;
}

void InstallRecord::Merge(const InstallRecord& earlier)
{
    for (const QString& file : earlier.m_Files)
        AddFile(file);
    for (const QString& folder : earlier.m_Folders)
        AddFolder(folder);
}

bool InstallRecord::Load()
{
    m_Files.clear();
    m_Folders.clear();
    // The log itself is never read through a link.
    struct stat entry {};
    // lstat looks at the entry itself, so a link fails the regular-file test even when it points
    // to a good log.
    if (::lstat(QFile::encodeName(Path()).constData(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return false;
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines[0].trimmed() != InstallRecordText::Header)
        return false;
    bool ours = false;
    for (const QByteArray& raw : lines.mid(1)) {
        QByteArray line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype equals = line.indexOf('=');
        // Skips lines with no "=" or an empty key. Only the first "=" divides, so "File=/opt/a=b"
        // gives the path "/opt/a=b".
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        if (key == "Product")
            ours = value == m_Product;
        else if (key == "File" && QDir::isAbsolutePath(value))
            AddFile(value);
        else if (key == "Folder" && QDir::isAbsolutePath(value))
            AddFolder(value);
    }
    // Entries may have been gathered before the product was known, so a mismatch or a missing
    // Product line drops them all.
    if (!ours) {
        m_Files.clear();
        m_Folders.clear();
    }
    return ours;
}

bool InstallRecord::Save() const
{
    QByteArray text = InstallRecordText::Header + "\r\n";
    text += "Product=" + m_Product.toUtf8() + "\r\n";
    for (const QString& folder : m_Folders)
        text += "Folder=" + folder.toUtf8() + "\r\n";
    for (const QString& file : m_Files)
        text += "File=" + file.toUtf8() + "\r\n";
    return platform::WriteWholeFile(Path(), text);
}

bool LiesIn(const QString& base, const QString& path)
{
    const QString b = QDir::cleanPath(base);
    const QString p = QDir::cleanPath(path);
    // The added separator keeps "/opt/app2" out of "/opt/app"; the root already ends in one, and
    // "//" would match nothing.
    return p == b || p.startsWith(b == QLatin1String("/") ? b : b + QLatin1Char('/'));
}

bool HasLinkBelow(const QString& base, const QString& path)
{
    const QString b = QDir::cleanPath(base);
    QString p = QDir::cleanPath(path);
    // Climbs from the path towards the base and stops before testing the base itself. A path
    // outside the base never enters the loop and gives false.
    while (p.size() > b.size() && LiesIn(b, p)) {
        struct stat entry {};
        if (::lstat(QFile::encodeName(p).constData(), &entry) == 0 && S_ISLNK(entry.st_mode))
            return true;
        p = QFileInfo(p).path();
    }
    return false;
}

} // namespace setup
