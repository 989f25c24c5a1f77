// Picture harvesting: the accepted pictures of a loaded page are fetched
// into the target folder, one after another, each under a picture node of
// the page.
#include "app/crawl/CrawlEngine.h"
#include "app/crawl/browser/BrowserHost.h"
#include "app/crawl/net/AsyncBitmap.h"
#include "app/crawl/patterns/Wildcard.h"
#include "app/library/ImageTree.h"
#include "app/library/TreeJournal.h"
#include "app/library/TreeListFile.h"
#include "app/linkhistory/LinkCompiler.h"
#include "app/linkhistory/OldLinks.h"

#include <QDateTime>
#include <QFile>

namespace crawl {

namespace {

// A name taken from an address can hold anything; it must only ever name a
// file directly inside the target folder.
QString SafeFileName(QString name)
{
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    bool onlyDots = !name.isEmpty();
    for (QChar c : name)
        onlyDots = onlyDots && c == QLatin1Char('.');
    if (onlyDots)
        name.prepend(QLatin1Char('_')); // "." and ".." name folders, never a picture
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
            QStringLiteral("Trash")};
}

bool CrawlEngine::IsOwnFileName(const QString& name)
{
    for (const QString& own : OwnFileNames())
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

void CrawlEngine::HarvestPictures(const HtmlDocument& document)
{
    // One loop over the pictures, one fetch at a time; the index lives on
    // across page cycles of the same address, so no picture is taken twice.
    for (;;) {
        if (m_Parts.WebBrowser1->Busy() || StopParsing)
            return;
        if (m_ImageIndex > document.images.length() - 1) {
            if (ParseLinksNum == 0 && !m_Parts.oldLinks->IsKnownLink(m_URL))
                m_Parts.oldLinks->RecordVisitedLink(m_URL);
            return;
        }
        const HtmlElement* item = document.images.item(m_ImageIndex);
        ++m_ImageIndex;
        if (!item || item->kind != HtmlElement::Kind::Image)
            continue;
        const QString src = item->src;
        QString name = PictureName(src);
        if (name.isEmpty())
            continue;
        bool excluded = false;
        for (int i = 0; i < lstExcludedLikeImages.ListCount() && !excluded; ++i)
            excluded = WildcardMatch(name, lstExcludedLikeImages.Text(i));
        if (excluded)
            continue;
        ++m_PageImageCount;

        const QString folder = m_Parts.targetFolder();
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
        const QString page = m_URL;
        const bool listed = m_Parts.tree->AddPicture(page, name, name) != nullptr;
        m_Parts.AsyncBitmap1->SetSaveToFileName(folder + name);
        // The page as the browser ended up showing it, after any redirect.
        m_Parts.AsyncBitmap1->SetReferer(
            SendPageAddress ? (document.location.isEmpty() ? page : document.location) : QString());
        m_Parts.AsyncBitmap1->SetPictureFromURL(src);
        // Noted at once, so that a run ended by a kill keeps it in the tree.
        if (listed && m_Parts.AsyncBitmap1->DownloadCompleted() && m_Parts.treeList)
            m_Parts.treeList->PictureSaved(page, name);
        if (StopParsing)
            return;
    }
}

} // namespace crawl
