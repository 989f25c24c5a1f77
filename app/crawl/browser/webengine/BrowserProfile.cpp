#include "app/crawl/browser/webengine/BrowserProfile.h"

#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"
#include "app/crawl/net/CookieJar.h"
#include "platform/System.h"
#include "platform/WholeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace crawl {

namespace {

constexpr const char* SubFolder = "/Vollmark/Browser";
// The profile's name: it tells QtWebEngine to keep the profile on disk.
constexpr const char* ProfileName = "Vollmark";

QPointer<QWebEngineProfile> s_Profile;
bool s_PostRoutineAdded = false;

QString CookiesFile()
{
    return BrowserStorageFolder() + QStringLiteral("/Picture Cookies");
}

QString ClearMarker()
{
    return platform::DataHome() + QStringLiteral("/Vollmark/ClearBrowserStorage");
}

// The engine writes the cookies it was given to its disk in its own time,
// and a program that ends soon after a login can end before that write.
// The copy kept beside the profile is written whole at the end of every
// run; what it holds is given back to the engine, so that a login outlives
// the program either way. A cookie kept for its host alone stays so.
void GiveBackKeptCookies(QWebEngineProfile* profile)
{
    QWebEngineCookieStore* store = profile->cookieStore();
    for (QNetworkCookie cookie : KeptCookies(profile)) {
        QString host = cookie.domain();
        const bool hostOnly = !host.startsWith(QLatin1Char('.'));
        if (!hostOnly)
            host.remove(0, 1);
        if (host.isEmpty())
            continue;
        QUrl origin;
        origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
        origin.setHost(host);
        origin.setPath(QStringLiteral("/"));
        if (!origin.isValid())
            continue;
        if (hostOnly)
            cookie.setDomain(QString());
        store->setCookie(cookie, origin);
    }
}

// Runs when the application ends, before the routine QtWebEngine added when
// it started (later additions run first).
void ReleaseAtExit()
{
    ReleaseBrowserProfile();
}

} // namespace

QString BrowserStorageFolder()
{
    return platform::DataHome() + QLatin1String(SubFolder);
}

QString BrowserCacheFolder()
{
    return platform::CacheHome() + QLatin1String(SubFolder);
}

bool StorageClearPending()
{
    return QFile::exists(ClearMarker());
}

QWebEngineProfile* BrowserProfile()
{
    if (s_Profile)
        return s_Profile;
    PrepareBrowserEngine();
    if (StorageClearPending()) {
        // Nothing has the storage open yet: it can go whole. Links inside
        // are removed, never followed.
        QDir storage(BrowserStorageFolder());
        if (!storage.exists() || storage.removeRecursively())
            QFile::remove(ClearMarker());
    }
    for (const QString& folder : {BrowserStorageFolder(), BrowserCacheFolder()}) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto* profile = new QWebEngineProfile(QLatin1String(ProfileName));
    profile->setPersistentStoragePath(BrowserStorageFolder());
    profile->setCachePath(BrowserCacheFolder());
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    // A login that lasts "for this session" only is kept too: being logged
    // in tomorrow is why the profile is kept on disk at all.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    s_Profile = profile;
    GiveBackKeptCookies(profile);
    if (!s_PostRoutineAdded) {
        s_PostRoutineAdded = true;
        qAddPostRoutine(ReleaseAtExit);
    }
    return profile;
}

void ReleaseBrowserProfile()
{
    delete s_Profile.data();
    s_Profile = nullptr;
}

QList<QNetworkCookie> KeptCookies(const QWebEngineProfile* profile)
{
    QList<QNetworkCookie> cookies;
    if (!profile || profile != s_Profile.data())
        return cookies;
    QFile file(CookiesFile());
    if (!file.open(QIODevice::ReadOnly))
        return cookies;
    // One cookie a line, in the form of a Set-Cookie header; a line that
    // does not read as one is passed over, an expired cookie dropped.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(64 * 1024).trimmed();
        if (line.isEmpty())
            continue;
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line))
            if (cookie.isSessionCookie() || cookie.expirationDate() > now)
                cookies += cookie;
    }
    return cookies;
}

void KeepCookies(const QWebEngineProfile* profile, const QList<QNetworkCookie>& cookies)
{
    if (!profile || profile != s_Profile.data())
        return;
    QByteArray text;
    for (const QNetworkCookie& cookie : cookies) {
        QByteArray line = cookie.toRawForm(QNetworkCookie::Full);
        if (!line.contains('\n') && !line.contains('\r'))
            text += line + '\n';
    }
    // Logins are secrets: the file is the user's alone, as the browser's own cookies are.
    platform::WholeFileWriter writer(CookiesFile());
    writer.SetNewFileMode(0600);
    if (writer.Open() && writer.Write(text))
        writer.Commit();
}

void ClearBrowserData(QWebEngineProfile* profile, QNetworkCookieJar* fetcherCookies)
{
    ClearCookieJar(fetcherCookies);
    if (!profile)
        return;
    profile->cookieStore()->deleteAllCookies();
    profile->clearHttpCache();
    profile->clearAllVisitedLinks();
    if (profile == s_Profile.data()) {
        QFile::remove(CookiesFile());
        platform::WriteWholeFile(ClearMarker(), QByteArray());
    }
}

} // namespace crawl
