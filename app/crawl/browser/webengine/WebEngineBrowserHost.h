#pragma once
// The browser host of the windows, on QtWebEngine. It works with a page
// alone (offscreen, no view); a window shows it by giving Page() to a
// QWebEngineView. The document is a snapshot of the live DOM taken when a
// load finishes, so pictures and links that the page's scripts added while
// loading are in it; DocumentComplete follows that snapshot.
#include "app/crawl/browser/BrowserHost.h"

#include <QElapsedTimer>
#include <QPointer>

class QNetworkCookie;
class QTimer;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;

namespace crawl {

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
    // completes with what its document holds by then. A new deadline
    // applies to the load under way too, counted from its start.
    void SetPageDeadline(int milliseconds);
    // Page loads wait their turn at `pacer`; the page's own parts (scripts,
    // style sheets) go as the browser loads them.
    void SetPacer(HostPacer* pacer) override { m_Pacer = pacer; }
    static constexpr int DefaultPageDeadline = 120000;

private:
    // The pacer hears that the page load it gave a turn has ended.
    void PacedLoadEnded();
    class HostPage;
    friend class HostPage;
    class PictureBlocker;

    void NavigationRequested(const QUrl& url);
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void TakeSnapshot(const QUrl& url, bool succeeded, const QString& note = QString());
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
    // The load running was stopped by its deadline: its end completes the page.
    bool m_PastDeadline = false;
    // Why the load under way failed; given to its document.
    QString m_LoadFailure;
    bool m_FailedForGood = false;
    // Counts loads and stops, so that a snapshot of an abandoned load is dropped.
    quint64 m_Serial = 0;
};

} // namespace crawl
