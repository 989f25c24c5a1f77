// Picture harvesting: the accepted pictures of a loaded page are fetched
// into the target folder, one after another, each under a picture node of
// the page.
#include "app/crawl/CrawlEngine.h"
#include "app/crawl/FetchedPictures.h"
#include "app/crawl/browser/BrowserHost.h"
#include "app/crawl/net/AsyncBitmap.h"
#include "app/crawl/patterns/Wildcard.h"
#include "app/library/ImageTree.h"
#include "app/library/PictureHeader.h"
#include "app/library/TreeJournal.h"
#include "app/library/TreeListFile.h"
#include "app/linkhistory/LinkCompiler.h"
#include "app/linkhistory/OldLinks.h"
#include "platform/CollectionLock.h"
#include "platform/System.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

using library::TreeJournal;
using library::TreeListFile;
using linkhistory::OldLinks;

namespace crawl {

namespace {

// Names Windows keeps for its devices, in any letter case and with any
// extension ("con.jpg" names the console there too).
bool IsDeviceName(QString stem)
{
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList kDevices{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (kDevices.contains(stem))
        return true;
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar n = stem.at(3);
    return (n >= QLatin1Char('0') && n <= QLatin1Char('9')) || n == QChar(0xb9) || n == QChar(0xb2) ||
           n == QChar(0xb3);
}

// A name taken from an address can hold anything; it must only ever name a
// file directly inside the target folder, and one that FAT, exFAT and NTFS
// accept as well, so that a collection on or copied to such a volume keeps
// every picture. The "%" signs are removed only when the file is saved, so
// the checks look at the name as it will be saved.
QString SafeFileName(QString name)
{
    static const QString kRefused = QStringLiteral("/\\\"*:<>?|");
    for (QChar& c : name) {
        if (kRefused.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    // Those systems drop trailing dots and spaces (so "." and ".." would
    // name folders, and "a.jpg." another file than the one written).
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        QChar& c = name[i];
        if (c == QLatin1Char('.') || c == QLatin1Char(' '))
            c = QLatin1Char('_');
        else if (c != QLatin1Char('%'))
            break;
    }
    const QString saved = QString(name).remove(QLatin1Char('%'));
    if (IsDeviceName(saved.left(saved.indexOf(QLatin1Char('.')))))
        name.prepend(QLatin1Char('_'));
    return name;
}

} // namespace

QStringList CrawlEngine::OwnFileNames()
{
    return {QLatin1String(TreeListFile::kFileName),
            QLatin1String(TreeJournal::kFileName),
            QLatin1String(OldLinks::kOldLinksFile),
            QLatin1String(OldLinks::kCompiledFile),
            QLatin1String(OldLinks::kJournalFile),
            QLatin1String(LinkCompiler::kBackupOldLinksFile),
            QLatin1String(LinkCompiler::kBackupCompiledFile),
            QLatin1String(LinkCompiler::kTempLinksFile),
            QLatin1String(FetchedPictures::kFileName),
            QLatin1String(HubPages::kFileName),
            QLatin1String(platform::CollectionLock::kFileName),
            QStringLiteral("Trash")};
}

bool CrawlEngine::IsTemporaryFileName(const QString& name)
{
    // ".NAME.XXXXXX.part" of the picture writer and ".NAME.part-XXXXXX" of
    // the whole-file writer; the six characters are mkstemp's.
    static const QRegularExpression kTemporary(
        QStringLiteral("^\\..+(\\.[A-Za-z0-9]{6}\\.part|\\.part-[A-Za-z0-9]{6})$"));
    return kTemporary.match(name).hasMatch();
}

bool CrawlEngine::IsOwnFileName(const QString& name)
{
    // A picture never takes a temporary file's name either: the next start
    // removes those.
    if (IsTemporaryFileName(name))
        return true;
    static const QStringList kOwn = OwnFileNames();
    for (const QString& own : kOwn)
        if (name.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString CrawlEngine::FileNameFromAddress(const QString& address)
{
    const qsizetype slash = address.lastIndexOf(QLatin1Char('/'));
    QString name = slash < 0 ? QString() : address.mid(slash + 1);
    name.replace(QLatin1String("%20"), QLatin1String(" "));
    return name;
}

QString CrawlEngine::PictureName(const QString& src)
{
    QString name = FileNameFromAddress(src);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0)
        name = name.mid(equals + 1);
    if (name.size() > 200)
        name = name.left(100);
    return SafeFileName(name);
}

void CrawlEngine::DownloadImages()
{
    const std::shared_ptr<HtmlDocument> document = m_Document ? m_Document : m_Parts.WebBrowser1->Document();
    HarvestPictures(*document);
}

QString CrawlEngine::SameBytesAs(const QByteArray& hash, qint64 size, const QString& name,
                                 const QString& plain) const
{
    if (hash.isEmpty())
        return QString();
    const QString folder = m_Parts.targetFolder();
    // A file a rollover is taking into its dated folder is not shown again.
    const auto staying = [this](const QString& file) {
        return !m_FolderRollover || !m_FolderRollover->Leaving(file);
    };
    // Saved before in this crawl, and still there as it was saved.
    if (const auto saved = m_SavedThisCrawl.constFind(KeyOfDigest(hash));
        saved != m_SavedThisCrawl.cend() && *saved != name && staying(*saved)) {
        const QFileInfo earlier(folder + *saved);
        if (earlier.isFile() && earlier.size() == size)
            return *saved;
    }
    // A file the collection had before this crawl: the one of the picture's
    // own name (from an earlier crawl, or put there by hand), or one the
    // memory of fetched pictures knows these bytes by. It counts only while
    // it still holds these very bytes, whatever the user did to it since.
    QStringList known{plain};
    if (m_Parts.fetchedPictures)
        known += m_Parts.fetchedPictures->FilesWithBytes(hash);
    for (const QString& file : std::as_const(known)) {
        if (file == name || IsOwnFileName(file) || !staying(file))
            continue;
        const QFileInfo info(folder + file);
        if (info.isFile() && info.size() == size && FetchedPictures::HashOfFile(folder + file) == hash)
            return file;
    }
    return QString();
}

bool CrawlEngine::WrittenBefore(const QString& page, const QString& src) const
{
    const FetchedPictures* memory = m_Parts.fetchedPictures;
    const QString file = memory ? memory->FileOf(src) : QString();
    if (file.isEmpty() || !StaysInFolder(file))
        return false;
    // Listed under the page: by the file's own name, or as a node that
    // shares the file of another page's picture.
    const library::TreeNode* node = m_Parts.tree->Find(file);
    const bool listed = (node && node->Parent() && node->Parent()->Key() == page) ||
                        m_Parts.tree->Find(page + QLatin1Char('\\') + file) != nullptr;
    if (!listed)
        return false;
    // A parse page's pictures are fetched again by each crawl, as ever;
    // within one crawl (Start after Stop), and on a page tried again after
    // a failure, a picture written from it is not.
    return !m_LoadingParsePage || m_WrittenThisCrawl.contains(KeyOf(page + QLatin1Char('\n') + src));
}

bool CrawlEngine::TooSmall(QSize size) const
{
    return size.isValid() &&
           (size.width() < SmallPictureLimit.width() || size.height() < SmallPictureLimit.height());
}

void CrawlEngine::HarvestPictures(const HtmlDocument& document)
{
    // One loop over the pictures, one fetch at a time; the index lives on
    // across page cycles of the same address, so no picture is taken twice.
    for (;;) {
        // A pause waits here, between two pictures, and the walk goes on
        // where it was when the pause ends.
        while (m_PauseCaption == QLatin1String("Resume") && !m_StopParsing) {
            platform::YieldToEventLoop();
            QThread::msleep(5);
        }
        if (m_Parts.WebBrowser1->Busy() || m_StopParsing)
            return;
        // The img's own src, where the larger candidate taken for it failed
        // for good; it stands for the same picture of the page.
        const bool fallingBack = !m_FallbackSrc.isEmpty();
        if (!fallingBack && m_ImageIndex > document.images.length() - 1) {
            // Recorded only when every picture was written or failed for
            // good; the next crawl tries a page with any other failure again.
            // A page whose links led on this crawl is not (see IsHub).
            if (ParseLinksNum == 0 && !m_PageIncomplete && !IsHub(m_URL) &&
                !m_Parts.oldLinks->IsKnownLink(m_URL))
                m_Parts.oldLinks->RecordVisitedLink(m_URL);
            return;
        }
        const HtmlElement* item = fallingBack ? nullptr : document.images.item(m_ImageIndex);
        if (!fallingBack) {
            ++m_ImageIndex;
            if (!item || item->kind != HtmlElement::Kind::Image)
                continue;
        }
        const QString src = fallingBack ? std::exchange(m_FallbackSrc, QString()) : item->src;
        const QString fallback = fallingBack ? QString() : item->fallback;
        // A picture held in the page itself has no address to name it by.
        if (src.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
            continue;
        QString name = PictureName(src);
        if (name.isEmpty())
            continue;
        if (lstExcludedLikeImages.FirstMatch(name) >= 0)
            continue;

        const QString folder = m_Parts.targetFolder();
        const QString page = m_PageKey.isEmpty() ? m_URL : m_PageKey;
        FetchedPictures* memory = m_Parts.fetchedPictures;
        if (SkipFetchedPictures && memory && memory->IsFetched(src)) {
            // Fetched before, in this crawl or an earlier one: no request,
            // even when the file has been moved or deleted since. While its
            // file is still here, the page shows it.
            const QString file = memory->FileOf(src);
            if (!file.isEmpty() && StaysInFolder(file) && m_Parts.tree->AddSharedPicture(page, file) &&
                !fallingBack)
                ++m_PageImageCount;
            continue;
        }
        if (!fallingBack)
            ++m_PageImageCount;
        if (const auto small = m_SmallThisCrawl.constFind(src);
            small != m_SmallThisCrawl.cend() && SkipSmallPictures && TooSmall(*small))
            continue; // skipped as too small on an earlier page of this crawl
        if (WrittenBefore(page, src))
            continue; // its file and node are there from before
        if (ShowWrittenThisCrawl(page, src))
            continue; // fetched once by this crawl, shown by every page

        // A picture never takes the name of one of the program's own files
        // or folders: it is stamped as for a clash.
        const QString saved = QString(name).remove(QLatin1Char('%'));
        if (QFile::exists(folder + saved) || IsOwnFileName(saved)) {
            const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("MMddHHmmss"));
            QString stamped = stamp + name;
            // A second clash within the same second must not replace the first file.
            for (int n = 2; QFile::exists(folder + QString(stamped).remove(QLatin1Char('%'))); ++n)
                stamped = stamp + QLatin1Char('-') + QString::number(n) + name;
            name = stamped;
        }
        Q_EMIT DownloadingChanged(name);
        name.remove(QLatin1Char('%'));
        AsyncBitmap* fetcher = m_Parts.AsyncBitmap1;
        fetcher->SetSaveToFileName(folder + name);
        // The page as the browser ended up showing it, after any redirect.
        fetcher->SetReferer(SendPageAddress ? (document.location.isEmpty() ? page : document.location)
                                            : QString());
        bool written = false;
        if (!document.pictureBytes.isEmpty() && src == document.location) {
            // The page is this picture: its bytes are here already.
            written = fetcher->WriteLoaded(document.pictureBytes, document.pictureType);
        } else {
            fetcher->SetPictureFromURL(src);
            written = fetcher->DownloadCompleted();
        }
        if (written && SkipSmallPictures) {
            // Judged by the written file's header before anything keeps it.
            if (const QSize size = library::PictureHeaderSize(folder + name); TooSmall(size)) {
                QFile::remove(folder + name);
                m_SmallThisCrawl.insert(src, size);
                Q_EMIT PictureSkipped(page, src, size);
                continue;
            }
        }
        if (written) {
            // The node is added once the file is there, never before.
            bool listed = false;
            const QByteArray hash = fetcher->PictureSha256();
            if (const QString same = SameBytesAs(hash, fetcher->WrittenSize(), name, saved);
                !same.isEmpty()) {
                // These bytes are in the folder already: the picture's node
                // shows that file, and no second copy stays.
                QFile::remove(folder + name);
                name = same;
                listed = m_Parts.tree->AddSharedPicture(page, name) != nullptr;
            } else {
                listed = m_Parts.tree->AddPicture(page, name, name) != nullptr;
                if (!hash.isEmpty())
                    m_SavedThisCrawl.insert(KeyOfDigest(hash), name);
                Q_EMIT PictureSaved(page, name);
            }
            m_PictureFilesThisCrawl.insert(KeyOf(src), name);
            if (memory && !hash.isEmpty())
                memory->Record(src, hash, name);
            if (m_LoadingParsePage)
                m_WrittenThisCrawl.insert(KeyOf(page + QLatin1Char('\n') + src));
            // Noted at once, so that a run ended by a kill keeps it in the tree.
            if (listed && m_Parts.treeList)
                m_Parts.treeList->PictureSaved(page, name);
        } else {
            const FetchOutcome& outcome = fetcher->LastOutcome();
            if (outcome.Permanent() && !fallback.isEmpty()) {
                // Gone or no picture: the img's src is fetched in its place,
                // and its outcome is the picture's.
                m_FallbackSrc = fallback;
                continue;
            }
            if (!outcome.Permanent())
                m_PageIncomplete = true;
            Q_EMIT FetchFailed(page, src,
                               outcome.reason.isEmpty() ? QStringLiteral("the picture could not be fetched")
                                                        : outcome.reason);
        }
        if (m_StopParsing)
            return;
    }
}

} // namespace crawl
