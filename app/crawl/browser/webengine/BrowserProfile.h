#pragma once
// The embedded browser's one profile, kept on disk so that cookies and site
// logins outlive the program: its storage (cookies, local storage, IndexedDB)
// under $XDG_DATA_HOME/Vollmark/Browser, its HTTP cache under
// $XDG_CACHE_HOME/Vollmark/Browser. The Get tab's browser and the link
// analyzer's both use it; the picture fetcher is given its cookies through
// the browser host's jar.
#include <QList>
#include <QNetworkCookie>
#include <QString>

class QNetworkCookieJar;
class QWebEngineProfile;

namespace crawl {

// The profile, made at the first call (QtWebEngine must be usable then). It
// is deleted by ReleaseBrowserProfile, or at the latest when the application
// ends, before QtWebEngine shuts down, so that its cookies reach the disk.
QWebEngineProfile* BrowserProfile();
// Deletes the profile; every page that uses it must be gone. The next
// BrowserProfile() makes a new one over the same folders.
void ReleaseBrowserProfile();

QString BrowserStorageFolder();
QString BrowserCacheFolder();

// "Clear Browser Data": the cookies and the HTTP cache are emptied and the
// visited links forgotten at once, and with the browser's cookies those of
// the picture fetcher: `fetcherCookies` (the browser host's jar, which also
// holds cookies set on picture answers the browser never saw) is emptied
// and its copy on disk removed. The site storage (local storage,
// IndexedDB, service workers) is held open by the running browser: it is
// marked, and removed the next time the profile is made, before anything
// opens it. A profile that is not the one above has its cookies, cache and
// visited links emptied only.
void ClearBrowserData(QWebEngineProfile* profile, QNetworkCookieJar* fetcherCookies = nullptr);
// The site storage waits to be removed at the next start.
bool StorageClearPending();

// The cookies the picture fetcher was given in earlier runs. QtWebEngine
// reads the cookies it kept on disk for its own requests but does not report
// them, so the browser host keeps its own copy of what it was told, beside
// the profile's storage. Empty for any profile but the kept one.
QList<QNetworkCookie> KeptCookies(const QWebEngineProfile* profile);
// Replaces that copy whole; nothing is written for any other profile.
void KeepCookies(const QWebEngineProfile* profile, const QList<QNetworkCookie>& cookies);

} // namespace crawl
