#pragma once
// The narrow contract through which the crawl and the link analyzer use an
// embedded browser: start a load, ask whether one is running, stop it, read
// the document last loaded, and hear the browser's events. The crawl runs
// against any realisation: the QtWebEngine host of the windows or the
// static host (no scripts) of the tests and the fast mode.
#include "app/crawl/browser/HtmlDocument.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

class QNetworkCookieJar;

namespace crawl {

class HostPacer;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The lines "Name: value" of a header block ("REFERER: " + address + CR LF);
// lines without a colon or a name are left out, blanks around the value dropped.
HeaderList ParseHeaderBlock(const QString& headers);

class BrowserHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BrowserHost() override = default;

    // Starts loading `address` and returns at once; the page arrives through
    // DocumentComplete. `headers` is an optional header block whose lines are
    // sent with the request of that page. A load still running is abandoned.
    virtual void Navigate(const QString& address, const QString& headers = QString()) = 0;
    // True from the start of a load until its document is ready.
    virtual bool Busy() const = 0;
    // Abandons the current load; no DocumentComplete follows for it.
    virtual void Stop() = 0;
    // The document last loaded; never null (an empty document before the
    // first load). A new load replaces it; a holder keeps the one it took.
    virtual std::shared_ptr<HtmlDocument> Document() const = 0;

    // The cookies the browser holds, kept up to date, for the picture
    // fetcher to send with its requests. Owned by the host.
    virtual QNetworkCookieJar* CookieJar() = 0;
    // The user agent the browser sends.
    virtual QString UserAgent() const = 0;
    // Page loads wait for their turn at `pacer` (not taken over; null: no
    // waiting). A host that cannot wait ignores it.
    virtual void SetPacer(HostPacer* pacer) { (void)pacer; }
    // Whether the pages loaded from now on download their own pictures. The
    // crawl fetches each picture itself, so its loads need not; the document
    // lists every picture either way. A host that never downloads pictures
    // (the static host) has nothing to change.
    virtual void SetLoadPictures(bool load) { Q_UNUSED(load); }
    // The host sends the If-None-Match and If-Modified-Since lines of a
    // Navigate's header block with the page's request, gives a loaded
    // page's validators in its document and completes a "not modified"
    // answer as a document marked so. A host that cannot does not, and is
    // never given such lines.
    virtual bool LoadsConditionally() const { return false; }
    // How deep the loads from now on follow the views of a page behind
    // links to itself with another fragment, which a page's script shows
    // ("#2"); 0 for none. A host without scripts has no views to follow.
    virtual void SetViewLevels(int levels) { Q_UNUSED(levels); }

Q_SIGNALS:
    // A load has finished and its document is ready; `address` is the
    // document's address. A load that failed completes too: its document's
    // `loadFailure` says why.
    void DocumentComplete(const QString& address);
    // A navigation of the page is about to start; it is never refused.
    void BeforeNavigate2(const QString& address);
    // The browser's status text changed.
    void StatusTextChange(const QString& text);
};

} // namespace crawl
