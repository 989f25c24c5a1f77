#pragma once
// The pages whose links lead on (the parse pages, an index, an album page),
// as the last crawl found them: the validators their server gave them
// (ETag, Last-Modified) and the links they held, kept in "HubPages.json" in
// the target folder. The next crawl asks for such a page conditionally;
// when the server answers that it has not changed, the kept links stand for
// its document and it costs one small request.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace crawl {

class HubPages {
public:
    static constexpr const char* kFileName = "HubPages.json";

    struct Page {
        QByteArray etag;
        QByteArray lastModified;
        QStringList links;
    };

    // `targetFolder` gives the current target folder text, ending with the separator.
    explicit HubPages(std::function<QString()> targetFolder) : m_TargetFolder(std::move(targetFolder)) {}

    // Reads the file of the target folder in place of what is held; a
    // missing or damaged file gives none (every page is then loaded whole).
    void Load();
    // Replaces the file whole when something changed; false when it could not be written.
    bool Save();

    const Page* Find(const QString& address) const;
    // A page without validators is not kept.
    void Keep(const QString& address, Page page);
    void Drop(const QString& address);
    int Count() const { return int(m_Pages.size()); }

    // The header lines of a conditional load of `address`; empty when none is kept.
    QString ConditionalHeaders(const QString& address) const;

private:
    QString FilePath() const { return m_TargetFolder() + QLatin1String(kFileName); }

    std::function<QString()> m_TargetFolder;
    // By address in lower case; the address as it was loaded is in `m_Names`.
    QHash<QString, Page> m_Pages;
    QHash<QString, QString> m_Names;
    bool m_Changed = false;
};

} // namespace crawl
