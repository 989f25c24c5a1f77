#pragma once
// The browser host of the windows, on QtWebEngine. It works with a page
// alone (offscreen, no view); a window shows it by giving Page() to a
// QWebEngineView. The document is a snapshot of the live DOM taken when a
// load finishes, so pictures and links that the page's scripts added while
// loading are in it; DocumentComplete follows that snapshot.
#include "app/crawl/browser/BrowserHost.h"

#include <QPointer>

class QNetworkCookie;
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

    QWebEnginePage* Page() const { return m_Page; }
    QWebEngineProfile* Profile() const { return m_Profile; }

private:
    class HostPage;
    friend class HostPage;

    void NavigationRequested(const QUrl& url);
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void TakeSnapshot(const QUrl& url, bool succeeded);
    void Complete(std::shared_ptr<HtmlDocument> document);
    void LinkHovered(const QString& url);
    void SetStatus(const QString& text);

    QWebEngineProfile* m_Profile = nullptr;
    QWebEnginePage* m_Page = nullptr;
    QNetworkCookieJar* m_CookieJar = nullptr;
    std::shared_ptr<HtmlDocument> m_Document;
    QString m_StatusText;
    QString m_LoadingAddress;
    bool m_Busy = false;
    // Counts loads and stops, so that a snapshot of an abandoned load is dropped.
    quint64 m_Serial = 0;
};

} // namespace crawl
