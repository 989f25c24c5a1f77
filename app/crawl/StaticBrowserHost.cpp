#include "StaticBrowserHost.h"

#include "HtmlSnapshot.h"
#include "WebAddress.h"

#include <QNetworkCookieJar>
#include <QTimer>

namespace crawl {

namespace {

bool IsWebScheme(const QString& scheme)
{
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 ||
           scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// As many hops as browsers follow before they give up.
constexpr int MaxRedirects = 20;

} // namespace

StaticBrowserHost::StaticBrowserHost(QObject* parent)
    : BrowserHost(parent), m_CookieJar(new QNetworkCookieJar(this)), m_Http(new HttpFetch(this)),
      m_Document(std::make_shared<HtmlDocument>()), m_UserAgent(DefaultUserAgent())
{
    m_Http->SetCookieJar(m_CookieJar);
    connect(m_Http, &HttpFetch::Finished, this, &StaticBrowserHost::ReplyFinished);
}

StaticBrowserHost::~StaticBrowserHost()
{
    m_Http->Abort();
}

QNetworkCookieJar* StaticBrowserHost::CookieJar()
{
    return m_CookieJar;
}

void StaticBrowserHost::Navigate(const QString& address, const QString& headers)
{
    m_Http->Abort();
    const quint64 serial = ++m_Serial;
    m_Address = NormalizeAddress(address);
    m_Busy = true;
    emit BeforeNavigate2(m_Address);
    if (serial != m_Serial)
        return; // a handler started another load or stopped this one
    emit StatusTextChange(QStringLiteral("Opening page %1...").arg(m_Address));
    if (serial != m_Serial)
        return;

    const QUrl url = QUrl::fromEncoded(m_Address.toUtf8());
    if (!url.isValid() || !IsWebScheme(url.scheme())) {
        CompleteEmptyLater();
        return;
    }
    m_Headers = ParseHeaderBlock(headers);
    m_Redirects = 0;
    StartRequest(url);
}

void StaticBrowserHost::CompleteEmptyLater()
{
    // Nothing to fetch: the page still completes (empty), later, as a
    // browser's error page would.
    const quint64 serial = m_Serial;
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == m_Serial)
            Complete(HtmlDocument{QString(), m_Address, {}, {}});
    });
}

void StaticBrowserHost::StartRequest(const QUrl& url)
{
    m_Http->SetUserAgent(m_UserAgent);
    m_Http->SetTimeout(m_TransferTimeout);
    m_Body.clear();
    // The header block goes with every hop of the page's redirects, as a
    // browser keeps a navigation's referer. Redirects are followed here.
    if (!m_Http->Start(url, m_Headers, [this](int, QByteArrayView piece) {
            m_Body.append(piece);
            return true;
        }))
        CompleteEmptyLater();
}

void StaticBrowserHost::ReplyFinished(const HttpFetch::Answer& answer)
{
    const QByteArray location = answer.Header("Location").trimmed();
    if (IsRedirect(answer.status) && !location.isEmpty()) {
        // Only web addresses are followed; a redirect elsewhere (file:,
        // ftp:) or one hop too many ends the load as a failure.
        const QString next = ResolveAddress(m_Address, QString::fromUtf8(location));
        const QUrl url = QUrl::fromEncoded(next.toUtf8());
        if (++m_Redirects <= MaxRedirects && url.isValid() && IsWebScheme(url.scheme())) {
            m_Address = next;
            StartRequest(url);
            return;
        }
        Complete(HtmlDocument{QString(), m_Address, {}, {}});
        return;
    }
    if (answer.status == 0) {
        // No answer at all (refused, dropped, timed out): an empty page.
        Complete(HtmlDocument{QString(), m_Address, {}, {}});
        return;
    }
    // An error status still has a page to show, as in a browser.
    const QByteArray contentType = answer.Header("Content-Type");
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    const QByteArray body = std::exchange(m_Body, QByteArray());
    if (mime.startsWith("image/")) {
        // A picture opened as a page: its document holds that one picture.
        HtmlDocument document{QString(), m_Address, {}, {}};
        document.images.Append(HtmlElement::Image(m_Address));
        Complete(std::move(document));
    } else if (mime.isEmpty() || mime == "text/html" || mime == "application/xhtml+xml") {
        Complete(ParseHtmlDocument(body, m_Address, contentType));
    } else {
        Complete(HtmlDocument{QString(), m_Address, {}, {}});
    }
}

void StaticBrowserHost::Complete(HtmlDocument document)
{
    m_Document = std::make_shared<HtmlDocument>(std::move(document));
    m_Busy = false;
    const QString address = m_Document->location;
    emit StatusTextChange(QStringLiteral("Done"));
    emit DocumentComplete(address);
}

void StaticBrowserHost::Stop()
{
    ++m_Serial;
    m_Http->Abort();
    if (m_Busy) {
        m_Busy = false;
        emit StatusTextChange(QStringLiteral("Stopped"));
    }
}

} // namespace crawl
