#pragma once
// A browser host without a rendering engine: pages are fetched with the
// crawl's HTTP client (connections kept between loads) and parsed with an HTML5 parser; no scripts run.
// Links, pictures and the title come out as a browser's document model gives them for the page as served.
// Used by the tests of the crawl and as a fast crawl mode.
#include "app/crawl/browser/BrowserHost.h"
#include "app/crawl/net/FetchOutcome.h"
#include "app/crawl/net/HttpFetch.h"

#include <QElapsedTimer>

namespace crawl {

class StaticBrowserHost final : public BrowserHost {
    Q_OBJECT
public:
    explicit StaticBrowserHost(QObject* parent = nullptr);
    ~StaticBrowserHost() override;

    void Navigate(const QString& address, const QString& headers = QString()) override;
    bool Busy() const override { return m_Busy; }
    void Stop() override;
    std::shared_ptr<HtmlDocument> Document() const override { return m_Document; }
    QNetworkCookieJar* CookieJar() override;
    QString UserAgent() const override { return m_UserAgent; }
    bool LoadsConditionally() const override { return true; }

    void SetUserAgent(const QString& userAgent) { m_UserAgent = userAgent; }
    void SetPacer(HostPacer* pacer) override;
    // Sends and keeps cookies in `jar` (not taken over) instead of the host's
    // own, e.g. the embedded browser's, so a site's login counts here too.
    void UseCookieJar(QNetworkCookieJar* jar);
    // The longest silence of a server, in milliseconds, before a load is
    // given up; the page then completes as an empty document.
    void SetTransferTimeout(int milliseconds) { m_TransferTimeout = milliseconds; }
    // The longest a page load may take, in milliseconds, its redirects
    // included; 0 for no limit. A page that runs past it completes with
    // what had arrived.
    void SetPageDeadline(int milliseconds) { m_PageDeadline = std::max(0, milliseconds); }
    // The most bytes of a page body that are read; the rest is not read and
    // the page completes with what had arrived. 0 for no limit.
    void SetMaxPageBytes(qint64 bytes) { m_MaxPageBytes = std::max<qint64>(0, bytes); }

    static constexpr int DefaultPageDeadline = 120000;
    static constexpr qint64 DefaultMaxPageBytes = 8 * 1024 * 1024;

private:
    void StartRequest(const QUrl& url);
    void ReplyFinished(const HttpFetch::Answer& answer);
    // `note` replaces "Done" in the status text: why the page is incomplete.
    void Complete(HtmlDocument document, const QString& note = QString());
    void CompleteEmptyLater(const FetchOutcome& outcome);

    QNetworkCookieJar* m_CookieJar = nullptr;
    HttpFetch* m_Http = nullptr;
    QByteArray m_Body;      // of the answer arriving
    bool m_BodyCut = false; // the answer went past the largest page
    // The address being loaded, in the browser's form; follows redirects.
    QString m_Address;
    HeaderList m_Headers;
    int m_Redirects = 0;
    QElapsedTimer m_LoadClock; // since the load began
    std::shared_ptr<HtmlDocument> m_Document;
    QString m_UserAgent;
    int m_TransferTimeout = 30000;
    int m_PageDeadline = DefaultPageDeadline;
    qint64 m_MaxPageBytes = DefaultMaxPageBytes;
    bool m_Busy = false;
    // Counts loads, so that the end of an abandoned one is recognised.
    quint64 m_Serial = 0;
};

} // namespace crawl
