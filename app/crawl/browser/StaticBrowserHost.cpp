#include "app/crawl/browser/StaticBrowserHost.h"

#include "app/crawl/browser/HtmlSnapshot.h"
#include "app/crawl/browser/WebAddress.h"
#include "app/crawl/net/CookieJar.h"
#include "app/crawl/net/FetchOutcome.h"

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

QString SizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return QString::number(double(bytes) / (1024 * 1024), 'g', 4) + QStringLiteral(" MB");
    if (bytes >= 1024)
        return QString::number(double(bytes) / 1024, 'g', 4) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

// The empty document of a load that brought no page, with the reason.
HtmlDocument FailedDocument(const QString& address, const FetchOutcome& outcome)
{
    HtmlDocument document;
    document.location = address;
    document.loadFailure = outcome.reason;
    document.failedForGood = outcome.Permanent();
    return document;
}

} // namespace

StaticBrowserHost::StaticBrowserHost(QObject* parent)
    : BrowserHost(parent), m_CookieJar(new crawl::CookieJar(this)), m_Http(new HttpFetch(this)),
      m_Document(std::make_shared<HtmlDocument>()), m_UserAgent(DefaultUserAgent())
{
    m_Http->SetCookieJar(m_CookieJar);
    connect(m_Http, &HttpFetch::Finished, this, &StaticBrowserHost::ReplyFinished);
}

StaticBrowserHost::~StaticBrowserHost()
{
    m_Http->Abort();
}

void StaticBrowserHost::UseCookieJar(QNetworkCookieJar* jar)
{
    if (!jar)
        return;
    m_CookieJar = jar;
    m_Http->SetCookieJar(jar);
}

void StaticBrowserHost::SetPacer(HostPacer* pacer)
{
    m_Http->SetPacer(pacer);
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
    Q_EMIT BeforeNavigate2(m_Address);
    if (serial != m_Serial)
        return; // a handler started another load or stopped this one
    Q_EMIT StatusTextChange(QStringLiteral("Opening page %1...").arg(m_Address));
    if (serial != m_Serial)
        return;

    const QUrl url = QUrl::fromEncoded(m_Address.toUtf8());
    if (!url.isValid() || !IsWebScheme(url.scheme())) {
        CompleteEmptyLater(FetchOutcome::ForGood(QStringLiteral("not a web address")));
        return;
    }
    m_Headers = ParseHeaderBlock(headers);
    m_Redirects = 0;
    m_LoadClock.start();
    StartRequest(url);
}

void StaticBrowserHost::CompleteEmptyLater(const FetchOutcome& outcome)
{
    // Nothing to fetch: the page still completes (empty), later, as a
    // browser's error page would.
    const quint64 serial = m_Serial;
    QTimer::singleShot(0, this, [this, serial, outcome] {
        if (serial == m_Serial)
            Complete(FailedDocument(m_Address, outcome));
    });
}

void StaticBrowserHost::StartRequest(const QUrl& url)
{
    m_Http->SetUserAgent(m_UserAgent);
    m_Http->SetTimeout(m_TransferTimeout);
    // Each hop has what is left of the load's deadline.
    m_Http->SetDeadline(m_PageDeadline > 0 ? int(std::max<qint64>(1, m_PageDeadline - m_LoadClock.elapsed()))
                                           : 0);
    m_Body.clear();
    m_BodyCut = false;
    // The header block goes with every hop of the page's redirects, as a
    // browser keeps a navigation's referer; a secure page's address never
    // goes out over plain http. Redirects are followed here.
    // A body is read up to the largest page and no further: what arrived
    // by then is the page.
    HeaderList headers;
    for (const auto& header : m_Headers)
        if (header.first.compare("Referer", Qt::CaseInsensitive) != 0 || url.scheme() == u"https" ||
            !header.second.trimmed().toLower().startsWith("https:"))
            headers.append(header);
    if (!m_Http->Start(url, headers, [this](int, QByteArrayView piece) {
            if (m_MaxPageBytes > 0 && m_Body.size() + piece.size() > m_MaxPageBytes) {
                m_Body.append(piece.first(qsizetype(m_MaxPageBytes - m_Body.size())));
                m_BodyCut = true;
                return false;
            }
            m_Body.append(piece);
            return true;
        }))
        CompleteEmptyLater(FetchOutcome::ForGood(QStringLiteral("not a web address")));
}

void StaticBrowserHost::ReplyFinished(const HttpFetch::Answer& answer)
{
    // Why a page is partial or missing, for the status text.
    const bool pastDeadline = answer.error == HttpFetch::Error::PastDeadline;
    const QString why = pastDeadline ? QStringLiteral("the page took longer than %1 s")
                                           .arg(QString::number(m_PageDeadline / 1000.0, 'g', 4))
                                     : answer.errorText;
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
        Complete(FailedDocument(m_Address, m_Redirects > MaxRedirects
                                               ? FetchOutcome::ForNow(QStringLiteral("too many redirects"))
                                               : FetchOutcome::ForGood(QStringLiteral(
                                                     "redirected to an address that is not on the web"))));
        return;
    }
    if (answer.status == 0) {
        // No answer at all (refused, dropped, timed out): an empty page.
        Complete(FailedDocument(m_Address, FetchOutcome::OfTransfer(answer)),
                 answer.error == HttpFetch::Error::TimedOut ||
                         answer.error == HttpFetch::Error::PastDeadline ||
                         answer.error == HttpFetch::Error::TooSlow
                     ? QStringLiteral("Done, no page: ") + why
                     : QString());
        return;
    }
    if (answer.status == 304) {
        // Asked conditionally: the page has not changed since its last load.
        m_Body.clear();
        HtmlDocument document;
        document.location = m_Address;
        document.notModified = true;
        document.etag = answer.Header("ETag").trimmed();
        document.lastModified = answer.Header("Last-Modified").trimmed();
        Complete(std::move(document));
        return;
    }
    // An error status still has a page to show, as in a browser. A page cut
    // short (too large, too slow, past its deadline, the server fell silent)
    // is the part that arrived, and the status text says why it is partial.
    QString note;
    if (m_BodyCut)
        note = QStringLiteral("Done, page incomplete: larger than %1, the rest was not read")
                   .arg(SizeText(m_MaxPageBytes));
    else if (answer.error != HttpFetch::Error::None)
        note = QStringLiteral("Done, page incomplete: ") + why;
    const QByteArray contentType = answer.Header("Content-Type");
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    QByteArray body = std::exchange(m_Body, QByteArray());
    FetchOutcome failure;
    if (answer.status >= 300)
        failure = FetchOutcome::OfStatus(answer.status);
    else if (!m_BodyCut &&
             (answer.error == HttpFetch::Error::Network || answer.error == HttpFetch::Error::Protocol ||
              answer.error == HttpFetch::Error::TimedOut))
        failure = FetchOutcome::OfTransfer(answer); // the page broke off: it is tried again later
    // A body sent compressed unasked is read unpacked.
    bool whole = !m_BodyCut && answer.error == HttpFetch::Error::None;
    if (const QByteArray coding = answer.Header("Content-Encoding"); !coding.isEmpty()) {
        QByteArray plain;
        if (BodyDecoder::DecodeWhole(coding, body, &plain)) {
            body = std::move(plain);
        } else if (whole) {
            whole = false;
            if (!failure.Failed())
                failure = FetchOutcome::ForNow(QStringLiteral("the page could not be unpacked"));
        }
    }
    HtmlDocument document;
    if (mime.startsWith("image/")) {
        // A picture opened as a page: its document holds that one picture,
        // and its bytes when they came whole.
        document.location = m_Address;
        document.images.Append(HtmlElement::Image(m_Address));
        if (whole && !failure.Failed()) {
            document.pictureBytes = std::move(body);
            document.pictureType = contentType;
        }
    } else if (mime.isEmpty() || mime == "text/html" || mime == "application/xhtml+xml") {
        document = ParseHtmlDocument(body, m_Address, contentType);
    } else {
        document.location = m_Address;
    }
    document.loadFailure = failure.reason;
    document.failedForGood = failure.Permanent();
    if (whole && !failure.Failed()) {
        document.etag = answer.Header("ETag").trimmed();
        document.lastModified = answer.Header("Last-Modified").trimmed();
    }
    Complete(std::move(document), note);
}

void StaticBrowserHost::Complete(HtmlDocument document, const QString& note)
{
    m_Document = std::make_shared<HtmlDocument>(std::move(document));
    m_Busy = false;
    const QString address = m_Document->location;
    Q_EMIT StatusTextChange(note.isEmpty() ? QStringLiteral("Done") : note);
    Q_EMIT DocumentComplete(address);
}

void StaticBrowserHost::Stop()
{
    ++m_Serial;
    m_Http->Abort();
    if (m_Busy) {
        m_Busy = false;
        Q_EMIT StatusTextChange(QStringLiteral("Stopped"));
    }
}

} // namespace crawl
