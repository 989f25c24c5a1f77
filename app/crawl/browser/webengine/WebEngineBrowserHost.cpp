#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"

#include "app/crawl/browser/WebAddress.h"
#include "app/crawl/browser/webengine/BrowserProfile.h"
#include "app/crawl/net/CookieJar.h"
#include "app/crawl/net/FetchOutcome.h"
#include "app/crawl/net/HostPacer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>

#include <algorithm>
#include <limits>
#include <malloc.h>

namespace crawl {

namespace {

// A failed load in the user's words, from the engine's error.
FetchOutcome LoadFailure(const QWebEngineLoadingInfo& info)
{
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return FetchOutcome::OfStatus(info.errorCode());
    switch (info.errorCode()) {
    case -102: // ERR_CONNECTION_REFUSED
        return FetchOutcome::ForNow(QStringLiteral("the server refused the connection"));
    case -100: // ERR_CONNECTION_CLOSED
    case -101: // ERR_CONNECTION_RESET
    case -324: // ERR_EMPTY_RESPONSE
        return FetchOutcome::ForNow(QStringLiteral("the server closed the connection"));
    case -105: // ERR_NAME_NOT_RESOLVED
        return FetchOutcome::ForNow(QStringLiteral("the server's name was not found"));
    case -7:   // ERR_TIMED_OUT
    case -118: // ERR_CONNECTION_TIMED_OUT
        return FetchOutcome::ForNow(QStringLiteral("the server did not answer in time"));
    case -200: // ERR_CERT_COMMON_NAME_INVALID
        return FetchOutcome::ForNow(QStringLiteral("the certificate is for another host name"));
    case -201: // ERR_CERT_DATE_INVALID
        return FetchOutcome::ForNow(QStringLiteral("the certificate has expired"));
    case -202: // ERR_CERT_AUTHORITY_INVALID
        return FetchOutcome::ForNow(QStringLiteral("the certificate is not from a trusted authority"));
    default:
        break;
    }
    const QString text =
        info.errorString().isEmpty() ? QStringLiteral("error %1").arg(info.errorCode()) : info.errorString();
    return FetchOutcome::ForNow(QStringLiteral("the page did not load: ") + text);
}

// The comparable form of a page address: the request Chromium makes for a
// navigation carries no fragment, and an empty path is "/".
QString RequestKey(const QUrl& url)
{
    QUrl key = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (key.path().isEmpty())
        key.setPath(QStringLiteral("/"));
    return key.toString(QUrl::FullyEncoded);
}

int DefaultPort(const QString& scheme)
{
    return scheme == u"https" ? 443 : 80;
}

// The part of `value` that Chromium lets a page request carry as its
// Referer under its default policy (strict-origin-when-cross-origin): the
// whole address on the same origin, the origin alone on another, nothing
// from https to plain http or from what is no web address. A request whose
// Referer goes further than the policy is cancelled by the engine itself.
QByteArray AllowedReferer(const QByteArray& value, const QUrl& target)
{
    const QUrl referer(QString::fromUtf8(value).trimmed(), QUrl::StrictMode);
    const QString scheme = referer.scheme();
    if (!referer.isValid() || (scheme != u"http" && scheme != u"https") || referer.host().isEmpty())
        return {};
    if (scheme == u"https" && target.scheme() != u"https")
        return {};
    if (scheme == target.scheme() && referer.host() == target.host() &&
        referer.port(DefaultPort(scheme)) == target.port(DefaultPort(target.scheme())))
        return referer.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded();
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(referer.host());
    if (referer.port(DefaultPort(scheme)) != DefaultPort(scheme))
        origin.setPort(referer.port());
    origin.setPath(QStringLiteral("/"));
    return origin.toEncoded();
}

// Adds the headers of a Navigate call to the request of that page. Chromium
// drops a Referer given with the load itself, but keeps one that an
// interceptor of the profile sets, as far as its referrer policy allows.
// One interceptor serves every host of a profile; entries are kept per host
// until the page's request passes.
// Since Qt 6 interceptRequest runs on the user-interface thread.
class HeaderInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static HeaderInterceptor* For(QWebEngineProfile* profile)
    {
        if (auto* existing = profile->findChild<HeaderInterceptor*>(QString(), Qt::FindDirectChildrenOnly))
            return existing;
        auto* created = new HeaderInterceptor(profile);
        profile->setUrlRequestInterceptor(created);
        return created;
    }

    void Expect(const void* owner, const QUrl& url, const HeaderList& headers)
    {
        Forget(owner);
        if (!headers.isEmpty())
            m_Pending.append({owner, RequestKey(url), headers});
    }

    void Forget(const void* owner)
    {
        m_Pending.removeIf([owner](const Pending& pending) { return pending.owner == owner; });
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        const QString key = RequestKey(info.requestUrl());
        for (qsizetype i = 0; i < m_Pending.size(); ++i) {
            if (m_Pending[i].key != key)
                continue;
            for (const auto& [name, value] : m_Pending[i].headers) {
                if (name.compare("Referer", Qt::CaseInsensitive) != 0) {
                    info.setHttpHeader(name, value);
                } else if (const QByteArray referer = AllowedReferer(value, info.requestUrl());
                           !referer.isEmpty()) {
                    info.setHttpHeader(QByteArrayLiteral("Referer"), referer);
                }
            }
            m_Pending.removeAt(i);
            return;
        }
    }

private:
    struct Pending {
        const void* owner;
        QString key;
        HeaderList headers;
    };
    QList<Pending> m_Pending;
};

// Runs in the page's DOM, in a world of its own so that page scripts cannot
// bend the built-ins it uses. Items that are not strings where a browser's
// element gives one become items of another kind; missing items stay null.
const char* const SnapshotScript = R"JS(
(function () {
  function text(v) { return typeof v === 'string' ? v : null; }
  function tag(e) { return String(e.tagName || '').toLowerCase(); }
  function attr(e, n) {
    return typeof e.getAttribute === 'function' ? text(e.getAttribute(n)) : null;
  }
  var images = [], links = [], i, e;
  for (i = 0; i < document.images.length; ++i) {
    e = document.images[i];
    images.push(e ? { tag: tag(e), src: text(e.src), current: text(e.currentSrc),
                      attributes: { 'src': attr(e, 'src'), 'data-src': attr(e, 'data-src'),
                                    'data-original': attr(e, 'data-original'),
                                    'data-lazy-src': attr(e, 'data-lazy-src'), 'srcset': attr(e, 'srcset'),
                                    'width': attr(e, 'width'), 'height': attr(e, 'height') },
                      tiny: !!(e.complete && e.naturalWidth > 0 && e.naturalWidth <= 1 &&
                               e.naturalHeight <= 1) } : null);
  }
  for (i = 0; i < document.links.length; ++i) {
    e = document.links[i];
    links.push(e ? { tag: tag(e), href: text(e.href), protocol: text(e.protocol) } : null);
  }
  // The pictures shown otherwise, in document order: an svg image's
  // address, an element's computed background, a picture's source.
  var shown = [], all = document.getElementsByTagName('*'), n = Math.min(all.length, 50000), s, v;
  var svg = 'http://www.w3.org/2000/svg', xlink = 'http://www.w3.org/1999/xlink';
  for (i = 0; i < n; ++i) {
    e = all[i];
    if (!e || typeof e.getAttribute !== 'function')
      continue;
    if (e.namespaceURI === svg && tag(e) === 'image') {
      v = attr(e, 'href') || (typeof e.getAttributeNS === 'function' ? text(e.getAttributeNS(xlink, 'href')) : null);
      if (v)
        shown.push({ href: v });
    }
    s = window.getComputedStyle(e);
    v = s ? text(s.backgroundImage) : null;
    if (v && v !== 'none')
      shown.push({ background: v });
    if (tag(e) === 'source' && e.parentElement && tag(e.parentElement) === 'picture') {
      v = attr(e, 'srcset');
      if (v)
        shown.push({ srcset: v });
    }
  }
  return { title: String(document.title), location: String(document.location.href),
           base: String(document.baseURI), images: images, links: links, shown: shown };
})()
)JS";

// Set into the page's own world before its scripts run, so that the host
// can tell when a page has settled: it counts the changes of the DOM
// (elements added or removed, the addresses elements name; a style animated
// by a script is no change) and keeps what the page's scripts still have
// under way: timers that will run soon, animation frames asked for (run by
// a timer where the page gets no frames, as a page nobody shows), fetches
// and XMLHttpRequests in flight. What a page keeps doing over and over is
// left out, or it would never settle: setInterval and what its callbacks
// start, a callback that sets its own timer or frame again, timers more
// than two generations down a chain, timers further off than %1 ms (the
// host's longest wait for one), and frames or requests older than that.
// The state lives in a closure; the page sees one function that cannot be
// replaced. A page that wants to can still mislead it, at the cost of its
// own pictures being read late or early; the deadline bounds the wait.
const char* const SettleTrackerScript = R"JS(
(function () {
  if (window.__vollmarkSettle)
    return;
  var clock = performance, now = function () { return clock.now(); };
  var slice = Array.prototype.slice;
  var longest = %1, frameWait = 100, changes = 0, timers = {}, frames = {}, requests = [];
  var running = null; // the callback under way: { fn, generation, frame, poll }
  if (typeof performance.setResourceTimingBufferSize === 'function')
    performance.setResourceTimingBufferSize(100000);
  new MutationObserver(function (records) { changes += records.length; })
    .observe(document, { childList: true, subtree: true, attributes: true,
                         attributeFilter: ['src', 'srcset', 'href', 'data-src'] });
  // Whether a timer or frame asked for now will bring more to see.
  function counts(callback, frame) {
    if (typeof callback !== 'function' || !running)
      return typeof callback === 'function';
    return !running.poll && running.fn !== callback && running.generation < 2 &&
           !(frame && running.frame);
  }
  function within(callback, generation, frame, poll) {
    return function () {
      var outer = running;
      running = { fn: callback, generation: generation, frame: frame, poll: poll };
      try { return callback.apply(this, arguments); } finally { running = outer; }
    };
  }
  var setTimer = window.setTimeout, setRepeat = window.setInterval;
  var clearTimer = window.clearTimeout, clearRepeat = window.clearInterval;
  window.setTimeout = function (callback, delay) {
    var extra = slice.call(arguments, 2), wait = Math.max(0, Number(delay) || 0), id;
    var counted = counts(callback, false) && wait <= longest;
    var generation = running ? running.generation + 1 : 0;
    if (typeof callback !== 'function')
      return setTimer.apply(window, arguments);
    var inner = within(callback, generation, false, !!(running && running.poll));
    id = setTimer.call(window, function () { delete timers[id]; return inner.apply(window, extra); }, delay);
    if (counted)
      timers[id] = now() + wait;
    return id;
  };
  window.setInterval = function (callback, delay) {
    if (typeof callback !== 'function')
      return setRepeat.apply(window, arguments);
    return setRepeat.apply(window, [within(callback, 2, false, true), delay].concat(slice.call(arguments, 2)));
  };
  window.clearTimeout = function (id) { delete timers[id]; return clearTimer.call(window, id); };
  window.clearInterval = function (id) { delete timers[id]; return clearRepeat.call(window, id); };
  // A page nobody shows gets no frames: a frame that has not come after
  // frameWait ms is run by a timer, as a shown page would have run it.
  if (typeof window.requestAnimationFrame === 'function') {
    var askFrame = window.requestAnimationFrame, dropFrame = window.cancelAnimationFrame, stand = {};
    window.requestAnimationFrame = function (callback) {
      if (typeof callback !== 'function')
        return askFrame.call(window, callback);
      var counted = counts(callback, true), id, ran = false;
      var inner = within(callback, running ? running.generation + 1 : 0, true, !!(running && running.poll));
      function run(stamp) {
        if (ran)
          return;
        ran = true;
        delete frames[id];
        clearTimer.call(window, stand[id]);
        delete stand[id];
        dropFrame.call(window, id);
        return inner.call(window, stamp);
      }
      id = askFrame.call(window, run);
      stand[id] = setTimer.call(window, function () { run(now()); }, frameWait);
      if (counted)
        frames[id] = now();
      return id;
    };
    window.cancelAnimationFrame = function (id) {
      delete frames[id];
      clearTimer.call(window, stand[id]);
      delete stand[id];
      return dropFrame.call(window, id);
    };
  }
  function started() {
    if (running && running.poll)
      return null;
    var entry = { at: now() };
    requests.push(entry);
    return entry;
  }
  function ended(entry) {
    var i = requests.indexOf(entry);
    if (i >= 0)
      requests.splice(i, 1);
  }
  if (typeof window.fetch === 'function') {
    var fetchNow = window.fetch;
    window.fetch = function () {
      var entry = started(), promise;
      try {
        promise = fetchNow.apply(window, arguments);
      } catch (e) {
        ended(entry);
        throw e;
      }
      if (entry)
        promise.then(function () { ended(entry); }, function () { ended(entry); });
      return promise;
    };
  }
  if (typeof XMLHttpRequest === 'function') {
    var send = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function () {
      var entry = started(), request = this;
      if (entry)
        request.addEventListener('loadend', function done() {
          ended(entry);
          request.removeEventListener('loadend', done);
        });
      try {
        return send.apply(request, arguments);
      } catch (e) {
        ended(entry);
        throw e;
      }
    };
  }
  // [changes and resources received, own fetches ended, scripts, things
  // under way that end within `remaining` ms]
  Object.defineProperty(window, '__vollmarkSettle', { value: function (remaining) {
    var t = now(), pending = 0, id, i, fetched = 0;
    var entries = typeof performance.getEntriesByType === 'function'
                    ? performance.getEntriesByType('resource') : [];
    for (i = 0; i < entries.length; ++i)
      if (entries[i].initiatorType === 'fetch' || entries[i].initiatorType === 'xmlhttprequest')
        ++fetched;
    for (id in timers)
      if (timers[id] - t <= remaining)
        ++pending;
    for (id in frames)
      if (t - frames[id] <= 2 * frameWait)
        ++pending;
    for (i = 0; i < requests.length; ++i)
      if (t - requests[i].at <= longest)
        ++pending;
    return [changes + entries.length, fetched, document.scripts.length, pending];
  } });
})()
)JS";

// The page's activity so far (see SettleTrackerScript), with `remaining`
// the milliseconds left before the page's deadline; null where the tracker
// is missing (a document it was not set into).
const char* const ActivityScript =
    "typeof window.__vollmarkSettle === 'function' ? window.__vollmarkSettle(%1) : null";

std::shared_ptr<HtmlDocument> DocumentFromSnapshot(const QVariantMap& snapshot,
                                                   const QStringList& requestedPictures)
{
    auto document = std::make_shared<HtmlDocument>();
    document->title = snapshot.value(QStringLiteral("title")).toString();
    document->location = snapshot.value(QStringLiteral("location")).toString();
    // The pictures: the browser's own address for each, or the real address
    // of a lazy picture, resolved against the document's base as the static
    // host resolves it.
    const QVariantList images = snapshot.value(QStringLiteral("images")).toList();
    QList<ImageAttributes> attributes;
    for (const QVariant& item : images) {
        const QVariantMap element = item.toMap();
        if (element.value(QStringLiteral("tag")).toString() != u"img" ||
            element.value(QStringLiteral("src")).isNull())
            continue;
        const QVariantMap given = element.value(QStringLiteral("attributes")).toMap();
        ImageAttributes image =
            ReadImageAttributes(!given.value(QStringLiteral("src")).isNull(), [&given](const char* name) {
                return given.value(QLatin1String(name)).toString();
            });
        image.loadedTiny = element.value(QStringLiteral("tiny")).toBool();
        attributes << image;
    }
    QStringList fallbacks;
    const QStringList lazy = LazyPictureAddresses(attributes, &fallbacks);
    QString base = snapshot.value(QStringLiteral("base")).toString();
    if (base.isEmpty())
        base = document->location;
    qsizetype next = 0;
    for (const QVariant& item : images) {
        const QVariantMap element = item.toMap();
        const QVariant src = element.value(QStringLiteral("src"));
        if (element.isEmpty())
            document->images.AppendMissing();
        else if (element.value(QStringLiteral("tag")).toString() != u"img" || src.isNull())
            document->images.Append(HtmlElement::OtherKind(element.value(QStringLiteral("tag")).toString()));
        else if (const qsizetype at = next++; !lazy[at].isEmpty())
            // A larger candidate keeps the img's src (as the browser resolved it) behind it.
            document->images.Append(HtmlElement::Image(ResolveAddress(base, lazy[at]),
                                                       fallbacks[at].isEmpty() ? QString() : src.toString()));
        else
            document->images.Append(HtmlElement::Image(src.toString()));
    }
    // Then what the page shows otherwise, and the pictures it asked for
    // that no img element names (its src included where a lazy address
    // stands for it: a placeholder is no picture).
    QStringList shown;
    for (const QVariant& item : snapshot.value(QStringLiteral("shown")).toList()) {
        const QVariantMap entry = item.toMap();
        if (const QString href = entry.value(QStringLiteral("href")).toString(); !href.isEmpty())
            shown << href;
        else if (const QString background = entry.value(QStringLiteral("background")).toString();
                 !background.isEmpty())
            shown << StyleBackgroundAddresses(QStringLiteral("background-image: ") + background);
        else if (const QString best =
                     LargestSrcsetCandidate(entry.value(QStringLiteral("srcset")).toString());
                 !best.isEmpty() && !best.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
            shown << best;
    }
    QStringList sources;
    for (const QVariant& item : images) {
        const QVariantMap element = item.toMap();
        for (const char* name : {"src", "current"})
            if (const QString src = element.value(QLatin1String(name)).toString(); !src.isEmpty())
                sources << src;
    }
    AppendShownPictures(*document, base, shown + requestedPictures, sources);
    for (const QVariant& item : snapshot.value(QStringLiteral("links")).toList()) {
        const QVariantMap element = item.toMap();
        const QString tag = element.value(QStringLiteral("tag")).toString();
        const QVariant href = element.value(QStringLiteral("href"));
        const QVariant protocol = element.value(QStringLiteral("protocol"));
        if (element.isEmpty())
            document->links.AppendMissing();
        else if (href.isNull() || protocol.isNull())
            document->links.Append(HtmlElement::OtherKind(tag));
        else
            document->links.Append(HtmlElement::Link(tag, href.toString(), protocol.toString()));
    }
    return document;
}

} // namespace

// Refuses the pictures of the page it is installed on while the crawl has
// its host not load them: the crawl fetches every picture itself, and the
// page's DOM keeps each img with its address all the same. Installed on the
// page alone, so the other pages of the profile are never touched.
// Fonts and media go with the pictures: neither changes the page's DOM, and
// a site's missing fonts would be asked for again on every page.
// It also notes the pictures the page asks for, blocked or not, and counts
// every request of the page, which tells the host when the page settles.
class WebEngineBrowserHost::PictureBlocker final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    bool blocking = false;
    QStringList requestedPictures;
    quint64 requests = 0;
    // Fetches the page's document made itself (from its own origin) since
    // the load began.
    int ownFetches = 0;
    QUrl pageOrigin;

    void Restart(const QUrl& page)
    {
        requestedPictures.clear();
        ownFetches = 0;
        pageOrigin =
            page.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const auto type = info.resourceType();
        if (type != QWebEngineUrlRequestInfo::ResourceTypeFavicon)
            ++requests;
        if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            Restart(info.requestUrl());
        else if (type == QWebEngineUrlRequestInfo::ResourceTypeXhr &&
                 info.initiator().adjusted(QUrl::RemovePath | QUrl::StripTrailingSlash) ==
                     pageOrigin.adjusted(QUrl::StripTrailingSlash))
            ++ownFetches;
        if (type == QWebEngineUrlRequestInfo::ResourceTypeImage && requestedPictures.size() < 10000)
            requestedPictures << NormalizeAddress(info.requestUrl().toString(QUrl::FullyEncoded));
        if (blocking && (type == QWebEngineUrlRequestInfo::ResourceTypeImage ||
                         type == QWebEngineUrlRequestInfo::ResourceTypeFontResource ||
                         type == QWebEngineUrlRequestInfo::ResourceTypeMedia))
            info.block(true);
    }
};

class WebEngineBrowserHost::HostPage final : public QWebEnginePage {
public:
    HostPage(QWebEngineProfile* profile, WebEngineBrowserHost* host)
        : QWebEnginePage(profile, host), m_Host(host)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // A server redirect continues the navigation already announced.
        if (isMainFrame && type != NavigationTypeRedirect)
            m_Host->NavigationRequested(url);
        return true;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override
    {
    }

private:
    WebEngineBrowserHost* m_Host;
};

void PrepareBrowserEngine()
{
    // A shown page paints into buffers of some megabytes, made and freed
    // frame after frame. Left to itself the allocator raises the size it
    // maps separately to the largest block freed so far, takes such buffers
    // from the heap from then on, and the heap, split by the small blocks
    // made in between, grows with every page shown and never shrinks. A fixed
    // threshold maps each large buffer on its own and unmaps it when freed.
    static const bool mapped = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
    Q_UNUSED(mapped);
    // The pages the crawl loads are often hidden (no view, or the Get tab
    // not shown), and the engine holds the timers of hidden pages back to
    // one a second: a gallery that its script builds a moment after the
    // load would not be there when the page has settled.
    static const char* const flag = "--disable-background-timer-throttling";
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains(flag))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + flag);
}

namespace {
QWebEngineProfile* PreparedProfile(QWebEngineProfile* profile)
{
    if (profile)
        return profile;
    PrepareBrowserEngine();
    return QWebEngineProfile::defaultProfile();
}
} // namespace

WebEngineBrowserHost::WebEngineBrowserHost(QWebEngineProfile* profile, QObject* parent)
    : BrowserHost(parent), m_Profile(PreparedProfile(profile)), m_Document(std::make_shared<HtmlDocument>())
{
    HeaderInterceptor::For(m_Profile);
    m_Deadline = new QTimer(this);
    m_Deadline->setSingleShot(true);
    connect(m_Deadline, &QTimer::timeout, this, &WebEngineBrowserHost::DeadlinePassed);
    m_Page = new HostPage(m_Profile, this);
    m_PictureBlocker = new PictureBlocker(this);
    m_Page->setUrlRequestInterceptor(m_PictureBlocker);
    QWebEngineScript tracker;
    tracker.setName(QStringLiteral("vollmark-settle"));
    tracker.setSourceCode(QString::fromUtf8(SettleTrackerScript).arg(MaxTimerWait));
    tracker.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's timers and requests are those of its own world.
    tracker.setWorldId(QWebEngineScript::MainWorld);
    tracker.setRunsOnSubFrames(false);
    m_Page->scripts().insert(tracker);
    connect(m_Page, &QWebEnginePage::loadingChanged, this, &WebEngineBrowserHost::LoadingChanged);
    connect(m_Page, &QWebEnginePage::linkHovered, this, &WebEngineBrowserHost::LinkHovered);
    connect(m_Page, &QWebEnginePage::loadProgress, this, [this](int percent) {
        if (m_Busy && percent < 100)
            SetStatus(QStringLiteral("Opening page %1... (%2%)").arg(m_LoadingAddress).arg(percent));
    });

    auto* jar = new crawl::CookieJar(this);
    // What the kept profile gave the fetcher in earlier runs: QtWebEngine
    // does not report the cookies it reads back from its disk.
    jar->SetAllCookies(KeptCookies(m_Profile));
    m_CookieJar = jar;
    QWebEngineCookieStore* store = m_Profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, m_CookieJar,
            [jar = m_CookieJar](const QNetworkCookie& c) {
                if (!jar->updateCookie(c))
                    jar->insertCookie(c);
            });
    connect(store, &QWebEngineCookieStore::cookieRemoved, m_CookieJar,
            [jar = m_CookieJar](const QNetworkCookie& c) { jar->deleteCookie(c); });
    store->loadAllCookies();
}

WebEngineBrowserHost::~WebEngineBrowserHost()
{
    KeepCookies(m_Profile, static_cast<crawl::CookieJar*>(m_CookieJar)->AllCookies());
    if (auto* interceptor = m_Profile->findChild<HeaderInterceptor*>(QString(), Qt::FindDirectChildrenOnly))
        interceptor->Forget(this);
    // The page goes before the profile it uses.
    delete m_Page;
    m_Page = nullptr;
}

void WebEngineBrowserHost::SetLoadPictures(bool load)
{
    m_PictureBlocker->blocking = !load;
}

bool WebEngineBrowserHost::LoadsPictures() const
{
    return !m_PictureBlocker->blocking;
}

QNetworkCookieJar* WebEngineBrowserHost::CookieJar()
{
    return m_CookieJar;
}

QString WebEngineBrowserHost::UserAgent() const
{
    return m_Profile->httpUserAgent();
}

void WebEngineBrowserHost::SetPageDeadline(int milliseconds)
{
    m_PageDeadline = std::max(0, milliseconds);
    if (!m_Deadline->isActive())
        return;
    if (m_PageDeadline == 0)
        m_Deadline->stop();
    else
        m_Deadline->start(int(std::max<qint64>(0, m_PageDeadline - m_LoadClock.elapsed())));
}

void WebEngineBrowserHost::StartDeadline()
{
    m_LoadClock.start();
    if (m_PageDeadline > 0)
        m_Deadline->start(m_PageDeadline);
}

void WebEngineBrowserHost::Navigate(const QString& address, const QString& headers)
{
    const QUrl url = QUrl::fromEncoded(NormalizeAddress(address).toUtf8());
    HeaderInterceptor::For(m_Profile)->Expect(this, url, ParseHeaderBlock(headers));
    m_PictureBlocker->Restart(url);
    m_Views = ViewWalk();
    ++m_Serial;
    m_Busy = true;
    m_PastDeadline = false;
    m_LoadingAddress = NormalizeAddress(address);
    const qint64 wait = m_Pacer ? m_Pacer->Reserve(url.host()) : 0;
    m_PacedHost = m_Pacer ? url.host() : QString();
    if (wait <= 0) {
        StartDeadline();
        LoadPage(url);
        return;
    }
    // Its turn comes later; Stop or another load in the meantime counts the
    // serial on and the turn is not taken.
    SetStatus(QStringLiteral("Waiting to open page %1...").arg(m_LoadingAddress));
    const quint64 serial = m_Serial;
    QTimer::singleShot(int(std::min<qint64>(wait, std::numeric_limits<int>::max())), Qt::PreciseTimer, this,
                       [this, serial, url] {
                           if (m_Serial != serial)
                               return;
                           StartDeadline();
                           LoadPage(url);
                       });
}

void WebEngineBrowserHost::LoadPage(const QUrl& url)
{
    m_NextLoad.clear();
    if (!m_Page->isLoading()) {
        m_Page->load(url);
        return;
    }
    // The engine still runs a load (one the deadline gave up on, one the
    // page began): it is stopped, and this one goes once it has ended. The
    // deadline counts from now all the same.
    m_NextLoad = url;
    m_Page->triggerAction(QWebEnginePage::Stop);
}

void WebEngineBrowserHost::PacedLoadEnded()
{
    if (m_Pacer && !m_PacedHost.isEmpty())
        m_Pacer->Done(m_PacedHost);
    m_PacedHost.clear();
}

void WebEngineBrowserHost::DeadlinePassed()
{
    if (!m_Busy)
        return;
    // At the deadline a page still arriving is stopped; the end of its load
    // (stopped or failed) then reads what the document holds, and a page
    // settling is read at its next poll. Either has a little longer for it.
    if (!m_PastDeadline) {
        m_PastDeadline = true;
        if (m_Page->isLoading())
            m_Page->triggerAction(QWebEnginePage::Stop);
        m_Deadline->start(DeadlineGrace());
        return;
    }
    // Whatever the host still waits for then (a stop whose end the engine
    // never reports, a load it no longer calls loading but never finished,
    // a document its renderer never gives) will not come: the page ends,
    // failed for now, and the crawl goes on.
    ++m_Serial;
    m_Views = ViewWalk();
    m_NextLoad.clear();
    m_PastDeadline = false;
    m_Busy = false; // the ends the stop may still bring are not this page's
    m_EndedUnfinished = true;
    m_Page->triggerAction(QWebEnginePage::Stop);
    m_LoadFailure = QStringLiteral("the page did not finish loading in %1 s")
                        .arg(QString::number(m_PageDeadline / 1000.0, 'g', 4));
    m_FailedForGood = false;
    auto document = std::make_shared<HtmlDocument>();
    document->location = m_LoadingAddress;
    Complete(std::move(document), QStringLiteral("Done, page not loaded: the page took longer than %1 s")
                                      .arg(QString::number(m_PageDeadline / 1000.0, 'g', 4)));
}

int WebEngineBrowserHost::DeadlineGrace() const
{
    return std::clamp(m_PageDeadline / 4, MinDeadlineGrace, MaxDeadlineGrace);
}

void WebEngineBrowserHost::Stop()
{
    m_NextLoad.clear();
    m_Views = ViewWalk();
    PacedLoadEnded();
    ++m_Serial;
    m_Deadline->stop();
    m_PastDeadline = false;
    m_Page->triggerAction(QWebEnginePage::Stop);
    if (m_Busy) {
        m_Busy = false;
        SetStatus(QStringLiteral("Stopped"));
    }
}

void WebEngineBrowserHost::NavigationRequested(const QUrl& url)
{
    const QString address = NormalizeAddress(url.toString(QUrl::FullyEncoded));
    // The views of a page walked for the crawl are that page.
    if (m_Views.document && address.startsWith(m_Views.page) &&
        (address.size() == m_Views.page.size() || address[m_Views.page.size()] == u'#'))
        return;
    Q_EMIT BeforeNavigate2(address);
}

void WebEngineBrowserHost::LoadingChanged(const QWebEngineLoadingInfo& info)
{
    // A load waits for the end of the one the engine still runs: issued
    // meanwhile, the engine would report neither its start nor its end.
    if (!m_NextLoad.isEmpty()) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus && !m_Page->isLoading())
            m_Page->load(std::exchange(m_NextLoad, QUrl()));
        return;
    }
    // The end of a load the deadline gave up on belongs to no page.
    if (m_EndedUnfinished && info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_EndedUnfinished = false;
        m_PictureBlocker->Restart(info.url());
        m_Views = ViewWalk();
        ++m_Serial;
        m_Busy = true;
        m_PastDeadline = false;
        m_LoadFailure.clear();
        m_FailedForGood = false;
        // A load the page began itself (a link followed, a script's
        // navigation) has its deadline from here; one of Navigate from there.
        if (!m_Deadline->isActive())
            StartDeadline();
        m_LoadingAddress = NormalizeAddress(info.url().toString(QUrl::FullyEncoded));
        SetStatus(QStringLiteral("Opening page %1...").arg(m_LoadingAddress));
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        if (m_PastDeadline && m_Busy) {
            TakeSnapshot(info.url(), true, IncompleteNote());
            break;
        }
        // A load replaced by a newer one ends while the newer one runs.
        if (!m_Page->isLoading() && m_Busy) {
            m_Deadline->stop();
            ++m_Serial;
            m_Busy = false;
            SetStatus(QStringLiteral("Stopped"));
        }
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        TakeSnapshot(info.url(), true);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An error status still shows the server's page; a load that got no
        // answer completes as an empty document.
        if (m_PastDeadline) {
            TakeSnapshot(info.url(), true, IncompleteNote());
        } else {
            // A load given up for a newer one (ERR_ABORTED) is no failure of the page.
            if (!m_Page->isLoading() && info.errorCode() != -3) {
                const FetchOutcome failure = LoadFailure(info);
                m_LoadFailure = failure.reason;
                m_FailedForGood = failure.Permanent();
            }
            TakeSnapshot(info.url(), info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain);
        }
        break;
    }
}

QString WebEngineBrowserHost::IncompleteNote() const
{
    return QStringLiteral("Done, page incomplete: the page took longer than %1 s")
        .arg(QString::number(m_PageDeadline / 1000.0, 'g', 4));
}

void WebEngineBrowserHost::TakeSnapshot(const QUrl& url, bool readDom, const QString& note)
{
    if (m_Page->isLoading())
        return; // a newer load is on its way; its own end takes the snapshot
    const quint64 serial = m_Serial;
    const QString address = NormalizeAddress(url.toString(QUrl::FullyEncoded));
    if (!readDom) {
        auto document = std::make_shared<HtmlDocument>();
        document->location = address;
        Complete(std::move(document), note);
        return;
    }
    // A page stopped at its deadline is read as it stands; another one once
    // its scripts have settled.
    if (!note.isEmpty() || m_SettleTime <= 0) {
        ReadDocument(address, note, serial);
        return;
    }
    m_SettleClock.start();
    // A page without scripts has nothing more to show: one call reads it.
    QPointer<WebEngineBrowserHost> self(this);
    m_Page->runJavaScript(
        QStringLiteral("document.scripts.length > 0 ? null : ") + QString::fromUtf8(SnapshotScript),
        QWebEngineScript::ApplicationWorld, [self, address, serial](const QVariant& result) {
            if (!self || serial != self->m_Serial || self->m_Page->isLoading())
                return;
            if (result.isNull())
                self->PollActivity(address, serial, {-1, 0, 0});
            else
                self->SnapshotRead(result, address, QString(), serial);
        });
}

qint64 WebEngineBrowserHost::RemainingDeadline() const
{
    if (m_PageDeadline <= 0)
        return std::numeric_limits<qint64>::max();
    return m_PageDeadline - m_LoadClock.elapsed();
}

void WebEngineBrowserHost::PollActivity(const QString& address, quint64 serial, Quiet quiet)
{
    QPointer<WebEngineBrowserHost> self(this);
    const qint64 remaining = std::min<qint64>(RemainingDeadline(), MaxTimerWait);
    m_Page->runJavaScript(
        QString::fromUtf8(ActivityScript).arg(std::max<qint64>(0, remaining)), QWebEngineScript::MainWorld,
        [self, address, serial, quiet](const QVariant& result) {
            if (!self || serial != self->m_Serial || self->m_Page->isLoading())
                return;
            const QVariantList activity = result.toList();
            const qint64 stamp = activity.value(0).toLongLong() + qint64(self->m_PictureBlocker->requests);
            // A fetch of its own still under way will change the page.
            const bool fetching = activity.value(1).toInt() < self->m_PictureBlocker->ownFetches;
            // Timers, frames and requests of its scripts that end soon.
            const bool underWay = activity.value(3).toInt() > 0;
            const qint64 now = self->m_SettleClock.elapsed();
            Quiet next = quiet;
            next.stamp = stamp;
            if (stamp != quiet.stamp || fetching || underWay)
                next.since = now;
            if (underWay)
                next.underWay = now;
            // A page without scripts has nothing more to show. One that
            // keeps changing with nothing of its own under way (an
            // animation) is read MaxSettleTime after the last thing was.
            const bool scripted = activity.value(2).toInt() > 0 || self->m_Views.document;
            if (!scripted || now - next.since >= self->m_SettleTime || now - next.underWay >= MaxSettleTime ||
                self->RemainingDeadline() <= 0) {
                self->ReadDocument(address, QString(), serial);
                return;
            }
            QTimer::singleShot(SettlePollInterval, self, [self, address, serial, next] {
                if (self && serial == self->m_Serial && !self->m_Page->isLoading())
                    self->PollActivity(address, serial, next);
            });
        });
}

void WebEngineBrowserHost::ReadDocument(const QString& address, const QString& note, quint64 serial)
{
    QPointer<WebEngineBrowserHost> self(this);
    m_Page->runJavaScript(QString::fromUtf8(SnapshotScript), QWebEngineScript::ApplicationWorld,
                          [self, serial, address, note](const QVariant& result) {
                              if (!self || serial != self->m_Serial || self->m_Page->isLoading())
                                  return;
                              self->SnapshotRead(result, address, note, serial);
                          });
}

void WebEngineBrowserHost::SnapshotRead(const QVariant& snapshot, const QString& address, const QString& note,
                                        quint64 serial)
{
    auto document = DocumentFromSnapshot(snapshot.toMap(), m_PictureBlocker->requestedPictures);
    if (document->location.isEmpty())
        document->location = address;
    DocumentRead(std::move(document), note, serial);
}

namespace {

// The fragment of a link to another view of `page` (its address without a
// fragment); empty for any other link.
QString ViewFragment(const HtmlElement* link, const QString& page)
{
    if (!link || link->kind != HtmlElement::Kind::Link ||
        (link->protocol != u"http:" && link->protocol != u"https:"))
        return QString();
    const qsizetype hash = link->href.indexOf(u'#');
    if (hash < 0 || hash + 1 == link->href.size() || QStringView(link->href).left(hash) != page)
        return QString();
    return link->href.mid(hash + 1);
}

} // namespace

void WebEngineBrowserHost::SetViewLevels(int levels)
{
    m_ViewLevels = std::max(0, levels);
}

void WebEngineBrowserHost::QueueViews(const HtmlDocument& document, int depth)
{
    if (depth > m_ViewLevels)
        return;
    for (int i = 0; i < document.links.length(); ++i) {
        const QString fragment = ViewFragment(document.links.item(i), m_Views.page);
        if (!fragment.isEmpty() && !m_Views.seen.contains(fragment)) {
            m_Views.seen.insert(fragment);
            m_Views.queue.append({fragment, depth});
        }
    }
}

void WebEngineBrowserHost::DocumentRead(std::shared_ptr<HtmlDocument> document, const QString& note,
                                        quint64 serial)
{
    if (!m_Views.document) {
        if (!note.isEmpty() || m_ViewLevels <= 0) {
            Complete(std::move(document), note);
            return;
        }
        // The first view: its same-page links lead to the others.
        const QString location = document->location;
        m_Views = ViewWalk();
        m_Views.page = location.left(location.indexOf(u'#') < 0 ? location.size() : location.indexOf(u'#'));
        m_Views.seen.insert(location.mid(m_Views.page.size() + 1));
        for (int i = 0; i < document->images.length(); ++i)
            if (const HtmlElement* image = document->images.item(i))
                m_Views.images.insert(image->src);
        for (int i = 0; i < document->links.length(); ++i)
            if (const HtmlElement* link = document->links.item(i);
                link && link->kind == HtmlElement::Kind::Link)
                m_Views.links.insert(link->href);
        m_Views.document = std::move(document);
        QueueViews(*m_Views.document, 1);
    } else {
        // Another view: what it shows that the views before did not.
        for (int i = 0; i < document->images.length(); ++i) {
            const HtmlElement* image = document->images.item(i);
            if (image && image->kind == HtmlElement::Kind::Image && !m_Views.images.contains(image->src)) {
                m_Views.images.insert(image->src);
                m_Views.document->images.Append(*image);
            }
        }
        for (int i = 0; i < document->links.length(); ++i) {
            const HtmlElement* link = document->links.item(i);
            if (link && link->kind == HtmlElement::Kind::Link && !m_Views.links.contains(link->href)) {
                m_Views.links.insert(link->href);
                m_Views.document->links.Append(*link);
            }
        }
        QueueViews(*document, m_Views.depth + 1);
    }
    // The views count towards the page's deadline.
    const bool late = m_PageDeadline > 0 && m_LoadClock.elapsed() >= m_PageDeadline;
    if (m_Views.queue.isEmpty() || m_Views.visited >= MaxViewsPerPage || late) {
        std::shared_ptr<HtmlDocument> whole = std::move(m_Views.document);
        m_Views = ViewWalk();
        Complete(std::move(whole));
        return;
    }
    const auto [fragment, depth] = m_Views.queue.takeFirst();
    ++m_Views.visited;
    m_Views.depth = depth;
    SetStatus(QStringLiteral("Opening view %1#%2...").arg(m_Views.page, fragment));
    // The page's own script shows the view when its address changes.
    const QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonArray{fragment}).toJson(QJsonDocument::Compact));
    m_Page->runJavaScript(QStringLiteral("location.hash = %1[0];").arg(quoted),
                          QWebEngineScript::ApplicationWorld);
    m_SettleClock.start();
    PollActivity(m_Views.page, serial, {-1, 0, 0});
}

void WebEngineBrowserHost::SetSettleTime(int milliseconds)
{
    m_SettleTime = std::max(0, milliseconds);
}

void WebEngineBrowserHost::Complete(std::shared_ptr<HtmlDocument> document, const QString& note)
{
    document->loadFailure = std::exchange(m_LoadFailure, QString());
    document->failedForGood = std::exchange(m_FailedForGood, false);
    m_Document = std::move(document);
    m_Busy = false;
    PacedLoadEnded();
    m_Deadline->stop();
    m_PastDeadline = false;
    SetStatus(note.isEmpty() ? QStringLiteral("Done") : note);
    Q_EMIT DocumentComplete(m_Document->location);
}

void WebEngineBrowserHost::LinkHovered(const QString& url)
{
    if (!url.isEmpty())
        SetStatus(url);
    else if (m_Busy)
        SetStatus(QStringLiteral("Opening page %1...").arg(m_LoadingAddress));
    else
        SetStatus(QStringLiteral("Done"));
}

void WebEngineBrowserHost::SetStatus(const QString& text)
{
    if (text == m_StatusText)
        return;
    m_StatusText = text;
    Q_EMIT StatusTextChange(text);
}

} // namespace crawl
