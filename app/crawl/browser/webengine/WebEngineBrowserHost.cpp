#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"

#include "app/crawl/browser/WebAddress.h"
#include "app/crawl/browser/webengine/BrowserProfile.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>

namespace crawl {

namespace {

// The comparable form of a page address: the request Chromium makes for a
// navigation carries no fragment, and an empty path is "/".
QString RequestKey(const QUrl& url)
{
    QUrl key = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (key.path().isEmpty())
        key.setPath(QStringLiteral("/"));
    return key.toString(QUrl::FullyEncoded);
}

// Adds the headers of a Navigate call to the request of that page. Chromium
// drops a Referer given with the load itself, but keeps one that an
// interceptor of the profile sets. One interceptor serves every host of a
// profile; entries are kept per host until the page's request passes.
// Since Qt 6 interceptRequest runs on the user-interface thread.
class HeaderInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static HeaderInterceptor* For(QWebEngineProfile* profile)
    {
        if (auto* existing = profile->findChild<HeaderInterceptor*>(QString(), Qt::FindDirectChildrenOnly))
            return existing;
        auto* created = new HeaderInterceptor(profile);
        profile->setUrlRequestInterceptor(created);
        return created;
    }

    void Expect(const void* owner, const QUrl& url, const HeaderList& headers)
    {
        Forget(owner);
        if (!headers.isEmpty())
            m_Pending.append({owner, RequestKey(url), headers});
    }

    void Forget(const void* owner)
    {
        m_Pending.removeIf([owner](const Pending& pending) { return pending.owner == owner; });
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        const QString key = RequestKey(info.requestUrl());
        for (qsizetype i = 0; i < m_Pending.size(); ++i) {
            if (m_Pending[i].key != key)
                continue;
            for (const auto& [name, value] : m_Pending[i].headers)
                info.setHttpHeader(name, value);
            m_Pending.removeAt(i);
            return;
        }
    }

private:
    struct Pending {
        const void* owner;
        QString key;
        HeaderList headers;
    };
    QList<Pending> m_Pending;
};

// Runs in the page's DOM, in a world of its own so that page scripts cannot
// bend the built-ins it uses. Items that are not strings where a browser's
// element gives one become items of another kind; missing items stay null.
const char* const SnapshotScript = R"JS(
(function () {
  function text(v) { return typeof v === 'string' ? v : null; }
  function tag(e) { return String(e.tagName || '').toLowerCase(); }
  var images = [], links = [], i, e;
  for (i = 0; i < document.images.length; ++i) {
    e = document.images[i];
    images.push(e ? { tag: tag(e), src: text(e.src) } : null);
  }
  for (i = 0; i < document.links.length; ++i) {
    e = document.links[i];
    links.push(e ? { tag: tag(e), href: text(e.href), protocol: text(e.protocol) } : null);
  }
  return { title: String(document.title), location: String(document.location.href),
           images: images, links: links };
})()
)JS";

// The jar of the picture fetcher, whose whole contents can be kept.
class MirrorJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::QNetworkCookieJar;
    using QNetworkCookieJar::setAllCookies;
};

std::shared_ptr<HtmlDocument> DocumentFromSnapshot(const QVariantMap& snapshot)
{
    auto document = std::make_shared<HtmlDocument>();
    document->title = snapshot.value(QStringLiteral("title")).toString();
    document->location = snapshot.value(QStringLiteral("location")).toString();
    for (const QVariant& item : snapshot.value(QStringLiteral("images")).toList()) {
        const QVariantMap element = item.toMap();
        const QVariant src = element.value(QStringLiteral("src"));
        if (element.isEmpty())
            document->images.AppendMissing();
        else if (element.value(QStringLiteral("tag")).toString() != u"img" || src.isNull())
            document->images.Append(HtmlElement::OtherKind(element.value(QStringLiteral("tag")).toString()));
        else
            document->images.Append(HtmlElement::Image(src.toString()));
    }
    for (const QVariant& item : snapshot.value(QStringLiteral("links")).toList()) {
        const QVariantMap element = item.toMap();
        const QString tag = element.value(QStringLiteral("tag")).toString();
        const QVariant href = element.value(QStringLiteral("href"));
        const QVariant protocol = element.value(QStringLiteral("protocol"));
        if (element.isEmpty())
            document->links.AppendMissing();
        else if (href.isNull() || protocol.isNull())
            document->links.Append(HtmlElement::OtherKind(tag));
        else
            document->links.Append(HtmlElement::Link(tag, href.toString(), protocol.toString()));
    }
    return document;
}

} // namespace

class WebEngineBrowserHost::HostPage final : public QWebEnginePage {
public:
    HostPage(QWebEngineProfile* profile, WebEngineBrowserHost* host)
        : QWebEnginePage(profile, host), m_Host(host)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // A server redirect continues the navigation already announced.
        if (isMainFrame && type != NavigationTypeRedirect)
            m_Host->NavigationRequested(url);
        return true;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override
    {
    }

private:
    WebEngineBrowserHost* m_Host;
};

WebEngineBrowserHost::WebEngineBrowserHost(QWebEngineProfile* profile, QObject* parent)
    : BrowserHost(parent), m_Profile(profile ? profile : QWebEngineProfile::defaultProfile()),
      m_Document(std::make_shared<HtmlDocument>())
{
    HeaderInterceptor::For(m_Profile);
    m_Page = new HostPage(m_Profile, this);
    connect(m_Page, &QWebEnginePage::loadingChanged, this, &WebEngineBrowserHost::LoadingChanged);
    connect(m_Page, &QWebEnginePage::linkHovered, this, &WebEngineBrowserHost::LinkHovered);
    connect(m_Page, &QWebEnginePage::loadProgress, this, [this](int percent) {
        if (m_Busy && percent < 100)
            SetStatus(QStringLiteral("Opening page %1... (%2%)").arg(m_LoadingAddress).arg(percent));
    });

    auto* jar = new MirrorJar(this);
    // What the kept profile gave the fetcher in earlier runs: QtWebEngine
    // does not report the cookies it reads back from its disk.
    jar->setAllCookies(KeptCookies(m_Profile));
    m_CookieJar = jar;
    QWebEngineCookieStore* store = m_Profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, m_CookieJar,
            [jar = m_CookieJar](const QNetworkCookie& c) {
                if (!jar->updateCookie(c))
                    jar->insertCookie(c);
            });
    connect(store, &QWebEngineCookieStore::cookieRemoved, m_CookieJar,
            [jar = m_CookieJar](const QNetworkCookie& c) { jar->deleteCookie(c); });
    store->loadAllCookies();
}

WebEngineBrowserHost::~WebEngineBrowserHost()
{
    KeepCookies(m_Profile, static_cast<MirrorJar*>(m_CookieJar)->allCookies());
    if (auto* interceptor = m_Profile->findChild<HeaderInterceptor*>(QString(), Qt::FindDirectChildrenOnly))
        interceptor->Forget(this);
    // The page goes before the profile it uses.
    delete m_Page;
    m_Page = nullptr;
}

QNetworkCookieJar* WebEngineBrowserHost::CookieJar()
{
    return m_CookieJar;
}

QString WebEngineBrowserHost::UserAgent() const
{
    return m_Profile->httpUserAgent();
}

void WebEngineBrowserHost::Navigate(const QString& address, const QString& headers)
{
    const QUrl url = QUrl::fromEncoded(NormalizeAddress(address).toUtf8());
    HeaderInterceptor::For(m_Profile)->Expect(this, url, ParseHeaderBlock(headers));
    ++m_Serial;
    m_Busy = true;
    m_LoadingAddress = NormalizeAddress(address);
    m_Page->load(url);
}

void WebEngineBrowserHost::Stop()
{
    ++m_Serial;
    m_Page->triggerAction(QWebEnginePage::Stop);
    if (m_Busy) {
        m_Busy = false;
        SetStatus(QStringLiteral("Stopped"));
    }
}

void WebEngineBrowserHost::NavigationRequested(const QUrl& url)
{
    Q_EMIT BeforeNavigate2(NormalizeAddress(url.toString(QUrl::FullyEncoded)));
}

void WebEngineBrowserHost::LoadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        ++m_Serial;
        m_Busy = true;
        m_LoadingAddress = NormalizeAddress(info.url().toString(QUrl::FullyEncoded));
        SetStatus(QStringLiteral("Opening page %1...").arg(m_LoadingAddress));
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // A load replaced by a newer one ends while the newer one runs.
        if (!m_Page->isLoading() && m_Busy) {
            ++m_Serial;
            m_Busy = false;
            SetStatus(QStringLiteral("Stopped"));
        }
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        TakeSnapshot(info.url(), true);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An error status still shows the server's page; a load that got no
        // answer completes as an empty document.
        TakeSnapshot(info.url(), info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain);
        break;
    }
}

void WebEngineBrowserHost::TakeSnapshot(const QUrl& url, bool readDom)
{
    if (m_Page->isLoading())
        return; // a newer load is on its way; its own end takes the snapshot
    const quint64 serial = m_Serial;
    const QString address = NormalizeAddress(url.toString(QUrl::FullyEncoded));
    if (!readDom) {
        auto document = std::make_shared<HtmlDocument>();
        document->location = address;
        Complete(std::move(document));
        return;
    }
    QPointer<WebEngineBrowserHost> self(this);
    m_Page->runJavaScript(QString::fromUtf8(SnapshotScript), QWebEngineScript::ApplicationWorld,
                          [self, serial, address](const QVariant& result) {
                              if (!self || serial != self->m_Serial || self->m_Page->isLoading())
                                  return;
                              auto document = DocumentFromSnapshot(result.toMap());
                              if (document->location.isEmpty())
                                  document->location = address;
                              self->Complete(std::move(document));
                          });
}

void WebEngineBrowserHost::Complete(std::shared_ptr<HtmlDocument> document)
{
    m_Document = std::move(document);
    m_Busy = false;
    SetStatus(QStringLiteral("Done"));
    Q_EMIT DocumentComplete(m_Document->location);
}

void WebEngineBrowserHost::LinkHovered(const QString& url)
{
    if (!url.isEmpty())
        SetStatus(url);
    else if (m_Busy)
        SetStatus(QStringLiteral("Opening page %1...").arg(m_LoadingAddress));
    else
        SetStatus(QStringLiteral("Done"));
}

void WebEngineBrowserHost::SetStatus(const QString& text)
{
    if (text == m_StatusText)
        return;
    m_StatusText = text;
    Q_EMIT StatusTextChange(text);
}

} // namespace crawl
