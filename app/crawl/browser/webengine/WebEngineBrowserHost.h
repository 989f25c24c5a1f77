#pragma once
// The browser host of the windows, on QtWebEngine. It works with a page
// alone (offscreen, no view); a window shows it by giving Page() to a
// QWebEngineView. The document is a snapshot of the live DOM taken when a
// load finishes, so pictures and links that the page's scripts added while
// loading are in it; DocumentComplete follows that snapshot.
#include "app/crawl/browser/BrowserHost.h"

#include <QElapsedTimer>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QUrl>

class QNetworkCookie;
class QTimer;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;

namespace crawl {

// Sets what the engine must know before it starts (the first profile or
// page made): hidden pages keep their timers, since the crawl reads pages
// nobody looks at; the large buffers shown pages paint into go back to the
// system when freed. Made before the kept profile and the default one.
void PrepareBrowserEngine();

class WebEngineBrowserHost final : public BrowserHost {
    Q_OBJECT
public:
    // `profile` holds the cookies, cache and request interceptor shared by
    // the hosts that use it; null means the default profile. It must outlive
    // the host.
    explicit WebEngineBrowserHost(QWebEngineProfile* profile = nullptr, QObject* parent = nullptr);
    ~WebEngineBrowserHost() override;

    void Navigate(const QString& address, const QString& headers = QString()) override;
    bool Busy() const override { return m_Busy; }
    void Stop() override;
    std::shared_ptr<HtmlDocument> Document() const override { return m_Document; }
    // A jar fed with the profile's cookies as they are added and removed.
    QNetworkCookieJar* CookieJar() override;
    QString UserAgent() const override;
    // Whether the page's own picture requests go out (true at creation);
    // other requests always do. Pages of the same profile are unaffected.
    void SetLoadPictures(bool load) override;
    bool LoadsPictures() const;

    QWebEnginePage* Page() const { return m_Page; }
    QWebEngineProfile* Profile() const { return m_Profile; }

    // The longest a page load may take, in milliseconds, its redirects
    // included; 0 for no limit. A page still loading then is stopped and
    // completes with what its document holds by then, one settling is read
    // as it stands. A page that has not completed DeadlineGrace() after its
    // deadline (the engine never reports the end of its load, or never
    // gives its document) completes as a page that did not load, to be
    // tried again by a later crawl. A new deadline applies to the load
    // under way too, counted from its start.
    void SetPageDeadline(int milliseconds);
    // Page loads wait their turn at `pacer`; the page's own parts (scripts,
    // style sheets) go as the browser loads them.
    void SetPacer(HostPacer* pacer) override { m_Pacer = pacer; }
    static constexpr int DefaultPageDeadline = 120000;
    // A quarter of the deadline, within these bounds.
    int DeadlineGrace() const;
    static constexpr int MinDeadlineGrace = 1000;
    static constexpr int MaxDeadlineGrace = 10000;

    // How long a loaded page with scripts must stay quiet (no element added
    // or removed, no address changed, no request, nothing received, none of
    // its own fetches under way) before its document is read, in
    // milliseconds; a page built by its scripts after it loaded is read
    // once they are done. Quiet also means that nothing the page's scripts
    // began is still to come: no timer due within the page's deadline and
    // at most MaxTimerWait away, no animation frame asked for, no fetch or
    // XMLHttpRequest in flight (younger than MaxTimerWait). What a page does
    // over and over (setInterval polls, a timer that sets itself again, long
    // chains of timers) is not waited for. A page without scripts, or any
    // page with 0, is read as soon as it has loaded. A page that keeps
    // changing with nothing of its own under way is read MaxSettleTime after
    // the last thing was, and any page at its deadline.
    void SetSettleTime(int milliseconds);
    int SettleTime() const { return m_SettleTime; }
    static constexpr int DefaultSettleTime = 40;
    static constexpr int MaxSettleTime = 2000;
    static constexpr int MaxTimerWait = 5000;

    // The views of a page behind links to itself with another fragment
    // ("#2"), for a gallery whose script shows a picture per address: with
    // `levels` above 0, a loaded page visits each view it links (and the
    // views those link, `levels` deep, at most MaxViewsPerPage), lets each
    // settle, and its document holds what they show besides: their
    // pictures and links that the views before did not have. 0 (the start)
    // reads the page as it first shows.
    void SetViewLevels(int levels) override;
    int ViewLevels() const { return m_ViewLevels; }
    static constexpr int MaxViewsPerPage = 50;

private:
    // Has the engine load `url`, once the load it runs (if any) has ended.
    void LoadPage(const QUrl& url);
    // The pacer hears that the page load it gave a turn has ended.
    void PacedLoadEnded();
    class HostPage;
    friend class HostPage;
    class PictureBlocker;

    void NavigationRequested(const QUrl& url);
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void TakeSnapshot(const QUrl& url, bool succeeded, const QString& note = QString());
    // What the polls of a settling page have seen: the last activity stamp,
    // since when it has been quiet, and when the page last had something
    // under way (on m_SettleClock).
    struct Quiet {
        qint64 stamp = -1;
        qint64 since = 0;
        qint64 underWay = 0;
    };
    // Reads the page's activity until it has been quiet for the settle time.
    void PollActivity(const QString& address, quint64 serial, Quiet quiet);
    // Milliseconds left of the page's deadline (it may be past: below 0).
    qint64 RemainingDeadline() const;
    void ReadDocument(const QString& address, const QString& note, quint64 serial);
    void SnapshotRead(const QVariant& snapshot, const QString& address, const QString& note, quint64 serial);
    // The document read after a load or a view settled.
    void DocumentRead(std::shared_ptr<HtmlDocument> document, const QString& note, quint64 serial);
    void QueueViews(const HtmlDocument& document, int depth);
    static constexpr int SettlePollInterval = 10;
    // `note` replaces "Done" in the status text: why the page is incomplete.
    void Complete(std::shared_ptr<HtmlDocument> document, const QString& note = QString());
    void StartDeadline();
    void DeadlinePassed();
    QString IncompleteNote() const;
    void LinkHovered(const QString& url);
    void SetStatus(const QString& text);

    QWebEngineProfile* m_Profile = nullptr;
    QWebEnginePage* m_Page = nullptr;
    QNetworkCookieJar* m_CookieJar = nullptr;
    PictureBlocker* m_PictureBlocker = nullptr;
    std::shared_ptr<HtmlDocument> m_Document;
    QString m_StatusText;
    QString m_LoadingAddress;
    bool m_Busy = false;
    QTimer* m_Deadline = nullptr; // runs while a load does
    HostPacer* m_Pacer = nullptr;
    QString m_PacedHost;       // the host of the page load the pacer was told of
    QElapsedTimer m_LoadClock; // since the load began
    int m_PageDeadline = DefaultPageDeadline;
    int m_SettleTime = DefaultSettleTime;
    QElapsedTimer m_SettleClock; // since the load ended
    int m_ViewLevels = 0;
    // The views of the page being walked; no document when none is.
    struct ViewWalk {
        std::shared_ptr<HtmlDocument> document; // the first view's, with what the others add
        QString page;                           // its address without a fragment
        QList<QPair<QString, int>> queue;       // fragments to visit, with their depth
        QSet<QString> seen;
        QSet<QString> images;
        QSet<QString> links;
        int visited = 0;
        int depth = 0; // of the view being read
    };
    ViewWalk m_Views;
    // The load running was stopped by its deadline: its end completes the page.
    bool m_PastDeadline = false;
    // The last page ended at its deadline's grace without its load's end;
    // until another load starts, what the engine reports of it is dropped.
    bool m_EndedUnfinished = false;
    // The page load that waits for the end of the one the engine still runs.
    QUrl m_NextLoad;
    // Why the load under way failed; given to its document.
    QString m_LoadFailure;
    bool m_FailedForGood = false;
    // Counts loads and stops, so that a snapshot of an abandoned load is dropped.
    quint64 m_Serial = 0;
};

} // namespace crawl
