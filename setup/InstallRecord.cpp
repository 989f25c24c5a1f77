/*
 * Keeps the files and folders an install wrote as a text log that can be checked for completeness
 * when read back. AddFile, AddFolder and Merge fill two lists in memory and Save writes them out.
 * Load replaces both lists with what Read accepts, so entries added before a Load are lost; to
 * combine old and new, load the old log into a second record and Merge it. The free functions
 * judge paths: LiesIn compares texts, while HasLinkBelow and Holds ask the file system.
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
    // Cleaned before the comparison, so "/opt/app//x" and "/opt/app/./x" become one entry. Read
    // also refuses a path that cleanPath would change.
    const QString clean = QDir::cleanPath(path);
    if (!m_Files.contains(clean))
        m_Files << clean;
}

void InstallRecord::AddFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (!m_Folders.contains(clean))
        m_Folders << clean;
}

// Entries already present keep their place and new ones follow them. The products are not compared
// here; the caller passes a log of the same product.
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
    // Read appends while it parses, so a Damaged or OtherProduct result can leave entries in the
    // lists.
    m_State = Read(&m_Files, &m_Folders);
    if (m_State != State::Whole) {
        // Nothing of a log that was not read whole, nor of another product's.
        m_Files.clear();
        m_Folders.clear();
    }
    return m_State == State::Whole;
}

InstallRecord::State InstallRecord::Read(QStringList* files, QStringList* folders) const
{
    // The log itself is never read through a link.
    struct stat entry {};
    if (::lstat(QFile::encodeName(Path()).constData(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return State::Missing;
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly))
        return State::Damaged;
    const QByteArray text = file.readAll();
    // A size other than the one lstat gave means a short read or a file that changed in between.
    if (file.error() != QFileDevice::NoError || qint64(text.size()) != qint64(entry.st_size))
        return State::Damaged;
    // Every line ends with CR LF, the last one too: a log cut short in a
    // line is damaged.
    if (!text.endsWith("\r\n"))
        return State::Damaged;
    // "a\r\nb\r\n" splits into "a\r", "b\r" and an empty rest, which is dropped.
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last line end
    for (QByteArray& line : lines) {
        if (!line.endsWith('\r'))
            return State::Damaged;
        line.chop(1);
    }
    if (lines.isEmpty() || lines[0] != InstallRecordText::Header)
        return State::Damaged;
    QString product;
    bool haveProduct = false;
    qsizetype entries = 0;
    // -1 stands for "no End line yet"; 0 cannot, since a log without entries rightly ends with
    // "End=0".
    qsizetype counted = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // The first "=" divides the line, so "File=/opt/a=b" keeps "/opt/a=b" as its value.
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0 || counted >= 0)
            return State::Damaged; // no key, or a line after the count
        const QByteArray key = line.left(equals);
        const QByteArray raw = line.mid(equals + 1);
        const QString value = QString::fromUtf8(raw);
        // Bytes that are not valid UTF-8 decode to replacement characters and do not encode back
        // to the same bytes.
        if (value.toUtf8() != raw || value.contains(QChar(0)))
            return State::Damaged; // not the text the install wrote
        // Product has to come first and once: the other keys require it, and a second one falls
        // through to Damaged.
        if (key == "Product" && !haveProduct) {
            product = value;
            haveProduct = true;
        } else if ((key == "File" || key == "Folder") && haveProduct && QDir::isAbsolutePath(value) &&
                   QDir::cleanPath(value) == value) {
            *(key == "File" ? files : folders) << value;
            ++entries;
        } else if (key == "End" && haveProduct) {
            bool number = false;
            counted = raw.toLongLong(&number);
            // The last test refuses spellings Save does not produce, such as "End=07".
            if (!number || counted != entries || QByteArray::number(counted) != raw)
                return State::Damaged;
        } else {
            return State::Damaged;
        }
    }
    // Without its count a log may have lost lines at its end.
    if (!haveProduct || counted < 0)
        return State::Damaged;
    files->removeDuplicates();
    folders->removeDuplicates();
    return product == m_Product ? State::Whole : State::OtherProduct;
}

bool InstallRecord::Save() const
{
    QByteArray text = InstallRecordText::Header + "\r\n";
    text += "Product=" + m_Product.toUtf8() + "\r\n";
    for (const QString& folder : m_Folders)
        text += "Folder=" + folder.toUtf8() + "\r\n";
    for (const QString& file : m_Files)
        text += "File=" + file.toUtf8() + "\r\n";
    // Two folders and three files give "End=5". This line goes last because Read refuses whatever
    // follows it.
    text += "End=" + QByteArray::number(m_Folders.size() + m_Files.size()) + "\r\n";
    return platform::WriteWholeFile(Path(), text);
}

namespace {

// `folder` is `inner` or holds it somewhere below, as the file system sees
// it (links resolved), or as texts when either does not exist.
bool Holds(const QString& folder, const QString& inner)
{
    const QString f = QFileInfo(folder).canonicalFilePath();
    const QString i = QFileInfo(inner).canonicalFilePath();
    if (f.isEmpty() || i.isEmpty())
        return QDir::cleanPath(folder) == QDir::cleanPath(inner);
    // The added slash keeps "/opt/app" from holding "/opt/app2". The root already ends in one.
    return i == f || i.startsWith(f == QLatin1String("/") ? f : f + QLatin1Char('/'));
}

} // namespace

QString InstallFolderProblem(const QString& folder, const QString& helpFileDirectory)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return QStringLiteral("it is not a full path");
    if (QDir(folder).isRoot())
        return QStringLiteral("it is the root folder");
    if (Holds(folder, QDir::homePath()))
        return QStringLiteral("it is your home folder or holds it");
    const QString& help = helpFileDirectory;
    if (help.contains(QLatin1String("..")) || (!help.isEmpty() && !help.startsWith(QLatin1Char('/'))))
        return QStringLiteral("its help folder would lie outside it");
    return QString();
}

bool LiesIn(const QString& base, const QString& path)
{
    const QString b = QDir::cleanPath(base);
    const QString p = QDir::cleanPath(path);
    return p == b || p.startsWith(b == QLatin1String("/") ? b : b + QLatin1Char('/'));
}

bool HasLinkBelow(const QString& base, const QString& path)
{
    const QString b = QDir::cleanPath(base);
    QString p = QDir::cleanPath(path);
    // For base "/opt/app" and path "/opt/app/lib/x" this tests "/opt/app/lib/x", then
    // "/opt/app/lib", and stops at the base, which is not tested itself. A path outside the base
    // gives false at once.
    while (p.size() > b.size() && LiesIn(b, p)) {
        struct stat entry {};
        if (::lstat(QFile::encodeName(p).constData(), &entry) == 0 && S_ISLNK(entry.st_mode))
            return true;
        p = QFileInfo(p).path();
    }
    return false;
}

} // namespace setup
