/*
 * Holds the kept pages in two hashes under one lower-cased address: one has the page, the other
 * the address as it was given. Load fills both from JSON, Keep and Drop change them together and
 * mark the change, and Save writes only when that mark is set. ConditionalHeaders turns a kept
 * page's validators into request header lines.
 */
#include "app/crawl/HubPages.h"

#include "platform/WholeFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace crawl {

namespace {

// Validators go into a header line as they came; one that could break the
// line is not used.
bool UsableValue(const QByteArray& value)
{
    // The length limit is inclusive: 1024 bytes pass, 1025 do not.
    return !value.isEmpty() && !value.contains('\r') && !value.contains('\n') && value.size() <= 1024;
}

} // namespace

void HubPages::Load()
{
    m_Pages.clear();
    m_Names.clear();
    m_Changed = false;
    // Without a folder, FilePath would be the bare file name, read relative to the working
    // directory.
    if (m_TargetFolder().isEmpty())
        return;
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Damaged JSON parses to a null document, which yields an empty array, so the loop does not
    // run.
    const QJsonArray pages = QJsonDocument::fromJson(file.readAll()).object().value(u"pages").toArray();
    for (const QJsonValue& value : pages) {
        const QJsonObject object = value.toObject();
        const QString address = object.value(u"address").toString();
        Page page;
        page.etag = object.value(u"etag").toString().toUtf8();
        page.lastModified = object.value(u"lastModified").toString().toUtf8();
        for (const QJsonValue& link : object.value(u"links").toArray())
            if (const QString text = link.toString(); !text.isEmpty())
                page.links << text;
        // One usable validator is enough; the other may be empty or unusable, which is why
        // ConditionalHeaders tests each again.
        if (address.isEmpty() || (!UsableValue(page.etag) && !UsableValue(page.lastModified)))
            continue;
        m_Pages.insert(address.toLower(), page);
        m_Names.insert(address.toLower(), address);
    }
}

bool HubPages::Save()
{
    // With no folder set this reports success but leaves m_Changed set, so a later Save can still
    // write.
    if (!m_Changed || m_TargetFolder().isEmpty())
        return true;
    QJsonArray pages;
    for (auto it = m_Pages.cbegin(); it != m_Pages.cend(); ++it) {
        QJsonObject object;
        object.insert(u"address", m_Names.value(it.key()));
        object.insert(u"etag", QString::fromUtf8(it->etag));
        object.insert(u"lastModified", QString::fromUtf8(it->lastModified));
        object.insert(u"links", QJsonArray::fromStringList(it->links));
        pages.append(object);
    }
    QJsonObject root;
    root.insert(u"pages", pages);
    if (!platform::WriteWholeFile(FilePath(), QJsonDocument(root).toJson(QJsonDocument::Compact)))
        return false;
    // Cleared only after a successful write, so a failed Save is tried again by the next one.
    m_Changed = false;
    return true;
}

// The pointer refers into m_Pages and holds only until the next Load, Keep or Drop.
const HubPages::Page* HubPages::Find(const QString& address) const
{
    const auto it = m_Pages.constFind(address.toLower());
    return it == m_Pages.cend() ? nullptr : &*it;
}

void HubPages::Keep(const QString& address, Page page)
{
    if (!UsableValue(page.etag) && !UsableValue(page.lastModified)) {
        // An older entry must go too, or its outdated validators and links would remain in use.
        Drop(address);
        return;
    }
    const QString key = address.toLower();
    m_Pages.insert(key, std::move(page));
    m_Names.insert(key, address);
    m_Changed = true;
}

void HubPages::Drop(const QString& address)
{
    const QString key = address.toLower();
    // Dropping an unknown address leaves m_Changed alone, which avoids a needless rewrite.
    if (m_Pages.remove(key)) {
        m_Names.remove(key);
        m_Changed = true;
    }
}

QString HubPages::ConditionalHeaders(const QString& address) const
{
    const Page* page = Find(address);
    if (!page)
        return QString();
    QString headers;
    if (UsableValue(page->etag))
        headers += QStringLiteral("If-None-Match: ") + QString::fromUtf8(page->etag) + QStringLiteral("\r\n");
    if (UsableValue(page->lastModified))
        headers += QStringLiteral("If-Modified-Since: ") + QString::fromUtf8(page->lastModified) +
                   QStringLiteral("\r\n");
    return headers;
}

} // namespace crawl
