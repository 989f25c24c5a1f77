#pragma once
// The cookie jar of the picture fetcher and the static browser host: a
// QNetworkCookieJar whose whole contents can be read, replaced and emptied,
// so that they can be kept between runs and cleared on the user's word.
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace crawl {

class CookieJar final : public QNetworkCookieJar {
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> AllCookies() const { return allCookies(); }
    void SetAllCookies(const QList<QNetworkCookie>& cookies) { setAllCookies(cookies); }
    // Forgets every cookie.
    void Clear() { setAllCookies({}); }
};

// Empties `jar` when it is one of the above; other jars are left alone.
inline void ClearCookieJar(QNetworkCookieJar* jar)
{
    if (auto* own = qobject_cast<CookieJar*>(jar))
        own->Clear();
}

} // namespace crawl
