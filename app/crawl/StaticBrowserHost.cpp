#include "StaticBrowserHost.h"

#include "HtmlSnapshot.h"
#include "WebAddress.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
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
    : BrowserHost(parent), m_Network(new QNetworkAccessManager(this)),
      m_Document(std::make_shared<HtmlDocument>()), m_UserAgent(DefaultUserAgent())
{
}

StaticBrowserHost::~StaticBrowserHost()
{
    DropReply();
}

QNetworkCookieJar* StaticBrowserHost::CookieJar()
{
    return m_Network->cookieJar();
}

void StaticBrowserHost::Navigate(const QString& address, const QString& headers)
{
    DropReply();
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
        // Nothing to fetch: the page still completes (empty), later, as a
        // browser's error page would.
        QTimer::singleShot(0, this, [this, serial] {
            if (serial == m_Serial)
                Complete(HtmlDocument{QString(), m_Address, {}, {}});
        });
        return;
    }
    m_Headers = ParseHeaderBlock(headers);
    m_Redirects = 0;
    StartRequest(url);
}

void StaticBrowserHost::StartRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_UserAgent);
    // The header block goes with every hop of the page's redirects, as a
    // browser keeps a navigation's referer.
    for (const auto& [name, value] : m_Headers)
        request.setRawHeader(name, value);
    // Redirects are followed here rather than by QtNetwork, whose own
    // handling loses its way after a 307 or 308 answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_TransferTimeout);
    QNetworkReply* reply = m_Network->get(request);
    m_Reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { ReplyFinished(reply); });
}

void StaticBrowserHost::ReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_Reply)
        return;
    m_Reply = nullptr;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray location = reply->rawHeader("Location").trimmed();
    if (IsRedirect(status.toInt()) && !location.isEmpty()) {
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
    if (!status.isValid()) {
        // No answer at all (refused, dropped, timed out): an empty page.
        Complete(HtmlDocument{QString(), m_Address, {}, {}});
        return;
    }
    // An error status still has a page to show, as in a browser.
    const QByteArray contentType = reply->rawHeader("Content-Type");
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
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
    DropReply();
    if (m_Busy) {
        m_Busy = false;
        emit StatusTextChange(QStringLiteral("Stopped"));
    }
}

void StaticBrowserHost::DropReply()
{
    if (QNetworkReply* reply = m_Reply) {
        m_Reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

} // namespace crawl
