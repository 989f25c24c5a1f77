#pragma once
// The picture fetcher: downloads one picture from an address into a file.
// The caller sets SaveToFileName, then PictureFromURL; that second write
// returns only when the picture is written or the fetch has failed, while
// the event loop keeps running so the window stays responsive. One fetch
// runs at a time. Redirects are followed, a silent server is given up after
// a time-out and a slow one when its pace stays under a floor, 429 and 503
// answers with Retry-After are retried a bounded number of times within a
// bounded total wait (per picture and over all pictures), and the body
// replaces the target file whole or not at all.
#include "app/crawl/net/FetchOutcome.h"
#include "app/crawl/net/PictureWriter.h"
#include "platform/Sha256.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkCookieJar;

namespace crawl {

class HostPacer;

class HttpFetch;

class AsyncBitmap : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool DownloadCompleted READ DownloadCompleted WRITE SetDownloadCompleted)
    Q_PROPERTY(QString SaveToFileName READ SaveToFileName WRITE SetSaveToFileName)
    Q_PROPERTY(QString PictureFromURL READ PictureFromURL WRITE SetPictureFromURL)
    Q_PROPERTY(QByteArray Picture READ Picture WRITE SetPicture)
public:
    // The error a full disk is reported with, as the download service of
    // the original platform gave it.
    static constexpr qint64 LowDiskErrorCode = -2147024882;
    static QString LowDiskDescription();
    // The text of the "Low Disk Space" question.
    static QString LowDiskMessage();

    explicit AsyncBitmap(QObject* parent = nullptr);
    ~AsyncBitmap() override;

    // False from the start of a fetch until its file is written; true at creation.
    bool DownloadCompleted() const { return m_DownloadCompleted; }
    void SetDownloadCompleted(bool completed) { m_DownloadCompleted = completed; }

    // Full path of the file the next fetch writes.
    QString SaveToFileName() const { return m_SaveToFileName; }
    void SetSaveToFileName(const QString& path);

    // The last address written. Writing a non-empty address fetches it into
    // SaveToFileName and returns when done; an empty one fetches nothing.
    QString PictureFromURL() const { return m_PictureFromURL; }
    void SetPictureFromURL(const QString& address);

    // The SHA-256 of the last picture written, taken from its bytes as they
    // arrived (the file is not read again); empty when the last fetch wrote none.
    QByteArray PictureSha256() const { return m_PictureSha256; }
    // The length of the last picture written, as counted while it was
    // written; 0 when the last fetch wrote none.
    qint64 WrittenSize() const { return m_WrittenSize; }

    // The control's own picture, as encoded image bytes; empty for none.
    QByteArray Picture() const { return m_Picture; }
    void SetPicture(const QByteArray& picture);

    // The browser's cookies, sent with every fetch. Shared: the jar is not
    // taken over, its owner keeps it alive while the fetcher runs.
    void SetCookieJar(QNetworkCookieJar* jar);
    void SetUserAgent(const QString& userAgent);
    // Fetches wait for their turn at `pacer` (not taken over; null: none).
    void SetPacer(HostPacer* pacer);
    QString UserAgent() const { return m_UserAgent; }
    // The page the next pictures were found on, sent as Referer with their
    // requests (redirects included), as a browser sends it: without its
    // fragment and user name, and not at all from an https page to an http
    // address. Empty sends none.
    void SetReferer(const QString& pageAddress) { m_Referer = pageAddress; }
    QString Referer() const { return m_Referer; }
    // The Referer value sent for a request of `url` from `pageAddress`;
    // empty when none is sent.
    static QByteArray RefererValue(const QString& pageAddress, const QUrl& url);
    // Longest silence of a server, in milliseconds, before a fetch fails.
    void SetTimeout(int milliseconds);
    // How often a 429 or 503 answer with Retry-After is retried, and the
    // longest wait honoured before a retry (a longer Retry-After is cut to it).
    void SetRetryPolicy(int maxRetries, int maxWaitMs);
    // The most time spent waiting for Retry-After in one fetch, and in all
    // fetches until ResetRetryBudget; a wait that would go past either is
    // not made and the fetch fails at once.
    void SetRetryBudget(int perPictureMs, qint64 totalMs);
    // A new crawl: the total Retry-After budget is whole again.
    void ResetRetryBudget() { m_RetryWaitedMs = 0; }
    qint64 RetryWaited() const { return m_RetryWaitedMs; }
    // The slowest pace a picture may keep: fewer than `bytesPerSecond` bytes
    // a second over a span of `windowMs` gives the fetch up. A large picture
    // that keeps coming at a fair pace takes as long as it needs.
    void SetRateFloor(int bytesPerSecond, int windowMs);

    static constexpr int DefaultFloorBytesPerSecond = 1024;
    static constexpr int DefaultFloorWindowMs = 30000;
    static constexpr int DefaultRetryWaitPerPictureMs = 30000;
    static constexpr qint64 DefaultRetryWaitTotalMs = 120000;
    // What answering Yes to the low-disk question does. By default the
    // process ends at once, without any saving.
    void SetExitHook(std::function<void()> hook) { m_ExitHook = std::move(hook); }

    bool IsFetching() const { return m_Fetching; }

    // What became of the last fetch: written, failed for good or failed for
    // now, with the reason in the user's words. A body that is empty, a web
    // page or text is not written: it fails for good as not a picture. A
    // body sent compressed (Content-Encoding gzip or deflate) is written
    // unpacked.
    const FetchOutcome& LastOutcome() const { return m_Last; }
    // Writes bytes that were loaded already (a picture opened as a page)
    // into SaveToFileName as a fetch of them would: the same checks, the
    // same whole-or-nothing writer, FetchDone and the low-disk question.
    // Returns DownloadCompleted.
    bool WriteLoaded(const QByteArray& body, const QByteArray& contentType);

Q_SIGNALS:
    // A fetch has written its file, or failed to start or to download.
    void FetchDone();
    // A property the container stores has changed ("SaveToFileName", "Picture").
    void PropertyChanged(const QString& name);

protected:
    // The writer of one fetch; tests give one whose disk runs full.
    virtual std::unique_ptr<PictureWriter> CreateWriter();

private:
    enum class Outcome {
        Written,
        DownloadFailed, // refused address, error answer, dropped connection, time-out
        WriteFailed,
        DiskFull,
        Abandoned, // the fetcher was destroyed meanwhile
    };
    Outcome Fetch(const QString& address, const QString& target);
    // Puts a whole body into a fresh writer for `target`.
    Outcome WriteBody(const QByteArray& body, const QByteArray& contentType, const QString& target);
    Outcome Commit(PictureWriter& writer, qint64 size);
    Outcome WriteFailure(PictureWriter::Result result);
    void Finish(Outcome outcome);

    HttpFetch* m_Http = nullptr;
    QString m_SaveToFileName;
    QString m_PictureFromURL;
    QByteArray m_Picture;
    platform::Sha256 m_Hash;
    QByteArray m_PictureSha256;
    qint64 m_WrittenSize = 0;
    QString m_UserAgent;
    QString m_Referer;
    // The Referer value last worked out, for which page and kind of address.
    QString m_RefererPage;
    bool m_RefererSecure = false;
    QByteArray m_RefererSent;
    std::function<void()> m_ExitHook;
    int m_MaxRetries = 3;
    int m_MaxRetryWaitMs = 30000;
    int m_RetryWaitPerPictureMs = DefaultRetryWaitPerPictureMs;
    qint64 m_RetryWaitTotalMs = DefaultRetryWaitTotalMs;
    qint64 m_RetryWaitedMs = 0; // since the last ResetRetryBudget
    bool m_DownloadCompleted = true;
    bool m_Fetching = false;
    FetchOutcome m_Last;
};

} // namespace crawl
