/*
 * Streams one picture from the web into a file through a PictureWriter, unpacking and hashing the
 * bytes on the way, so the whole body need not be in memory. A write of the address runs Fetch,
 * which loops over redirects and timed retries; WriteLoaded takes the shorter way through
 * WriteBody. Both end in Commit, and Finish turns the outcome into flags, signals and the low-disk
 * question. The waits serve events, so other code may call in or delete the object meanwhile:
 * m_Fetching refuses a second run, which would mix up the shared hash and results, and a QPointer
 * is tested after each wait before members are touched.
 */
#include "app/crawl/net/AsyncBitmap.h"

#include "app/crawl/net/HttpFetch.h"
#include "platform/Prompt.h"
#include "platform/System.h"

#include <QDateTime>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <cstdlib>

namespace crawl {

namespace {

bool IsWebScheme(const QString& scheme)
{
    // QUrl gives the scheme in lower case, so an address typed with "HTTP" passes too.
    return scheme == u"http" || scheme == u"https";
}

// Other 3xx answers, such as 300 or 304, are not followed; Fetch fails them by their status.
bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// As many hops as browsers follow before they give up.
constexpr int MaxRedirects = 20;

// Retry-After as delay seconds or as an HTTP date; -1 when absent or unreadable.
qint64 RetryAfterMs(const QByteArray& value)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return -1;
    bool isNumber = false;
    // "120" gives 120000 ms. A negative number counts as unreadable, so no retry is made for it.
    const qint64 seconds = text.toLongLong(&isNumber);
    if (isNumber)
        return seconds < 0 ? -1 : seconds * 1000;
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    if (!when.isValid())
        return -1;
    // A date that has passed gives 0, which still allows a retry, whereas -1 rules it out.
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when));
}

} // namespace

QString AsyncBitmap::LowDiskDescription()
{
    return QStringLiteral("Not enough storage is available to complete this operation.");
}

QString AsyncBitmap::LowDiskMessage()
{
    return QStringLiteral("Not enough space on C: for temp files\n\n%1\n%2\n\nWould you like to quit?")
        .arg(LowDiskErrorCode)
        .arg(LowDiskDescription());
}

// The HttpFetch is a child of this object and goes with it. The default exit hook ends the process
// without running static destructors or atexit handlers.
AsyncBitmap::AsyncBitmap(QObject* parent)
    : QObject(parent), m_Http(new HttpFetch(this)), m_UserAgent(DefaultUserAgent()),
      m_ExitHook([] { std::_Exit(0); })
{
    m_Http->SetUserAgent(m_UserAgent);
    m_Http->SetRateFloor(DefaultFloorBytesPerSecond, DefaultFloorWindowMs);
}

AsyncBitmap::~AsyncBitmap() = default;

void AsyncBitmap::SetPacer(HostPacer* pacer)
{
    m_Http->SetPacer(pacer);
}

void AsyncBitmap::SetRetryBudget(int perPictureMs, qint64 totalMs)
{
    // Negative values become 0. With a budget of 0 only answers that ask for no wait at all
    // (Retry-After 0) are still retried.
    m_RetryWaitPerPictureMs = std::max(0, perPictureMs);
    m_RetryWaitTotalMs = std::max<qint64>(0, totalMs);
}

void AsyncBitmap::SetRateFloor(int bytesPerSecond, int windowMs)
{
    m_Http->SetRateFloor(bytesPerSecond, windowMs);
}

void AsyncBitmap::SetSaveToFileName(const QString& path)
{
    m_SaveToFileName = path;
    emit PropertyChanged(QStringLiteral("SaveToFileName"));
}

void AsyncBitmap::SetPicture(const QByteArray& picture)
{
    m_Picture = picture;
    emit PropertyChanged(QStringLiteral("Picture"));
}

void AsyncBitmap::SetCookieJar(QNetworkCookieJar* jar)
{
    // A null jar is ignored, so the jar set before stays in use.
    if (jar)
        m_Http->SetCookieJar(jar);
}

void AsyncBitmap::SetUserAgent(const QString& userAgent)
{
    m_UserAgent = userAgent;
    m_Http->SetUserAgent(userAgent);
}

QByteArray AsyncBitmap::RefererValue(const QString& pageAddress, const QUrl& url)
{
    if (pageAddress.isEmpty())
        return {};
    const QUrl page(pageAddress, QUrl::TolerantMode);
    // Pages that are not on the web, such as local files, are never named to a server.
    if (!page.isValid() || !IsWebScheme(page.scheme()) || page.host().isEmpty())
        return {};
    // A secure page's address never goes out over plain http.
    if (page.scheme() == u"https" && url.scheme() != u"https")
        return {};
    // The query stays in the value; only the fragment and the user name and password are cut off.
    return page.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded();
}

void AsyncBitmap::SetTimeout(int milliseconds)
{
    m_Http->SetTimeout(milliseconds);
}

void AsyncBitmap::SetRetryPolicy(int maxRetries, int maxWaitMs)
{
    m_MaxRetries = std::max(0, maxRetries);
    m_MaxRetryWaitMs = std::max(0, maxWaitMs);
}

std::unique_ptr<PictureWriter> AsyncBitmap::CreateWriter()
{
    return std::make_unique<PictureWriter>();
}

void AsyncBitmap::SetPictureFromURL(const QString& address)
{
    m_PictureFromURL = address;
    if (address.isEmpty())
        return;
    // By now PictureFromURL already holds the refused address, but the running fetch keeps its own
    // address and target, which were passed to Fetch by the caller's earlier write.
    if (m_Fetching) {
        // Only one fetch at a time: a write arriving while one runs (from an
        // event served during the wait) fails to start.
        m_Last = FetchOutcome::ForNow(QStringLiteral("another picture was being fetched"));
        emit FetchDone();
        return;
    }
    // The results of the fetch before are cleared first, so that a failure on any path below
    // leaves an empty hash and a size of 0.
    m_DownloadCompleted = false;
    m_PictureSha256.clear();
    m_WrittenSize = 0;
    m_Fetching = true;
    m_Last = FetchOutcome::Ok();
    // Events served inside Fetch may delete this object. The pointer is tested first, since no
    // member may be read or written after that.
    QPointer<AsyncBitmap> self(this);
    const Outcome outcome = Fetch(address, m_SaveToFileName);
    if (!self || outcome == Outcome::Abandoned)
        return;
    // Cleared before Finish, because a slot on FetchDone may start the next picture at once and
    // would otherwise be refused.
    m_Fetching = false;
    Finish(outcome);
}

// Holds the same m_Fetching flag as a download, because both fill m_Hash and the result fields and
// both serve events before they commit.
bool AsyncBitmap::WriteLoaded(const QByteArray& body, const QByteArray& contentType)
{
    if (m_Fetching) {
        m_Last = FetchOutcome::ForNow(QStringLiteral("another picture was being fetched"));
        emit FetchDone();
        return false;
    }
    m_DownloadCompleted = false;
    m_PictureSha256.clear();
    m_WrittenSize = 0;
    m_Fetching = true;
    m_Last = FetchOutcome::Ok();
    QPointer<AsyncBitmap> self(this);
    const Outcome outcome = WriteBody(body, contentType, m_SaveToFileName);
    if (!self || outcome == Outcome::Abandoned)
        return false;
    m_Fetching = false;
    Finish(outcome);
    return m_DownloadCompleted;
}

void AsyncBitmap::Finish(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Written:
        m_DownloadCompleted = true;
        m_Last = FetchOutcome::Ok();
        emit FetchDone();
        break;
    // Fetch and WriteBody have set m_Last with the reason before they return this outcome, so it
    // is only announced here.
    case Outcome::DownloadFailed:
        emit FetchDone();
        break;
    case Outcome::DiskFull:
        m_Last = FetchOutcome::ForNow(QStringLiteral("the disk is full"));
        if (platform::Prompt().Message(LowDiskMessage(), platform::PromptButtons::YesNo,
                                       QStringLiteral("Low Disk Space")) == platform::PromptAnswer::Yes) {
            // The default hook does not return. With a hook that does, the fetch ends here without
            // FetchDone.
            m_ExitHook();
            return;
        }
        emit FetchDone();
        break;
    // No FetchDone goes out in this case; the caller finds the failure in LastOutcome when its
    // call returns.
    case Outcome::WriteFailed:
        // A picture that cannot be written is given up without a question;
        // the outcome tells why.
        if (!m_Last.Failed())
            m_Last = FetchOutcome::ForNow(
                QStringLiteral("the picture could not be written into the target folder"));
        break;
    case Outcome::Abandoned:
        break;
    }
}

AsyncBitmap::Outcome AsyncBitmap::WriteFailure(PictureWriter::Result result)
{
    // m_Last is left alone for a full disk, since Finish sets that reason itself before it asks
    // the question.
    if (result == PictureWriter::Result::DiskFull)
        return Outcome::DiskFull;
    m_Last = FetchOutcome::ForNow(QStringLiteral("the picture could not be written into the target folder"));
    return Outcome::WriteFailed;
}

AsyncBitmap::Outcome AsyncBitmap::Commit(PictureWriter& writer, qint64 size)
{
    const PictureWriter::Result result = writer.Commit();
    if (result != PictureWriter::Result::Ok)
        return WriteFailure(result);
    // Hash and size are published only after the writer has put the file in place, so a failed
    // commit leaves them empty.
    m_PictureSha256 = m_Hash.Result();
    m_WrittenSize = size;
    return Outcome::Written;
}

AsyncBitmap::Outcome AsyncBitmap::WriteBody(const QByteArray& body, const QByteArray& contentType,
                                            const QString& target)
{
    // Checked before a writer is opened, so a body that is no picture never touches the target
    // folder.
    if (const QString why = NotAPictureReason(
            contentType, QByteArrayView(body).first(std::min(body.size(), SniffBytes)), body.size());
        !why.isEmpty()) {
        m_Last = FetchOutcome::ForGood(why);
        return Outcome::DownloadFailed;
    }
    std::unique_ptr<PictureWriter> writer = CreateWriter();
    if (const PictureWriter::Result opened = writer->Open(target); opened != PictureWriter::Result::Ok)
        return WriteFailure(opened);
    if (const PictureWriter::Result written = writer->Write(body); written != PictureWriter::Result::Ok) {
        writer->Discard();
        return WriteFailure(written);
    }
    m_Hash.Reset();
    m_Hash.Add(body);
    QPointer<AsyncBitmap> self(this);
    platform::YieldToEventLoop();
    if (!self)
        return Outcome::Abandoned;
    return Commit(*writer, body.size());
}

AsyncBitmap::Outcome AsyncBitmap::Fetch(const QString& address, const QString& target)
{
    QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || !IsWebScheme(url.scheme())) {
        m_Last = FetchOutcome::ForGood(QStringLiteral("not a web address"));
        return Outcome::DownloadFailed;
    }

    std::unique_ptr<PictureWriter> writer = CreateWriter();
    if (const PictureWriter::Result opened = writer->Open(target); opened != PictureWriter::Result::Ok)
        return WriteFailure(opened);

    QPointer<AsyncBitmap> self(this);
    // One Open and one Reset serve all passes of the loop: only 2xx bodies reach the writer and
    // the hash, and a 2xx answer always ends the loop. A pass that goes round again has therefore
    // added nothing.
    m_Hash.Reset();
    // These counters stand outside the loop so that they bound the whole fetch: redirects and
    // retries that alternate cannot start each other's count afresh.
    int retries = 0;
    int redirects = 0;
    qint64 waited = 0; // for Retry-After, in this fetch
    for (;;) {
        // The body goes to the writer as it arrives, so a picture of any size
        // passes through memory in pieces. Bodies of redirects and error
        // answers are read past (the connection stays usable) but not kept.
        // A compressed body is unpacked on its way; its first bytes are kept
        // to tell a picture from a web page.
        PictureWriter::Result written = PictureWriter::Result::Ok;
        BodyDecoder decoder;
        bool started = false;
        bool decodable = true;
        qint64 size = 0;
        QByteArray head;
        QByteArray decoded;
        HttpHeaders headers;
        // The pictures of one page share their Referer: it is worked out
        // once for the page (and again only for the other kind of address).
        const bool secure = url.scheme() == u"https";
        // RefererValue depends on the target only through its scheme, so page and secure flag are
        // enough as a key. When an https page's picture is redirected from https to http, the flag
        // changes and the value is worked out again, now empty.
        if (m_Referer != m_RefererPage || secure != m_RefererSecure) {
            m_RefererPage = m_Referer;
            m_RefererSecure = secure;
            m_RefererSent = RefererValue(m_Referer, url);
        }
        if (const QByteArray& referer = m_RefererSent; !referer.isEmpty())
            headers.append({QByteArrayLiteral("Referer"), referer});
        // Returns false once a piece cannot be unpacked or written. The reason stays in
        // `decodable` and `written`, which are read after Get returns.
        const HttpFetch::Answer answer = m_Http->Get(url, headers, [&](int status, QByteArrayView piece) {
            if (status < 200 || status >= 300)
                return true;
            if (!started) {
                started = true;
                // Done at the first piece of a 2xx body, when the answer's headers are known;
                // every later piece goes through the same decoder.
                decodable = decoder.Start(m_Http->ArrivingHeader("Content-Encoding"));
                if (!decodable)
                    return false;
            }
            QByteArrayView bytes = piece;
            if (!decoder.Passing()) {
                decoded.clear();
                if (!decoder.Feed(piece, &decoded)) {
                    decodable = false;
                    return false;
                }
                // `decoded` lives outside the callback, so this view stays valid until the next
                // piece clears it.
                bytes = decoded;
            }
            // A compressed piece may yield no output yet, for instance when it holds only part of
            // the format's header.
            if (bytes.isEmpty())
                return true;
            size += bytes.size();
            // Tops `head` up across pieces: if 12 bytes are still wanted and 1000 arrive, 12 are
            // copied.
            if (head.size() < SniffBytes)
                head.append(bytes.first(std::min(bytes.size(), SniffBytes - head.size())));
            // The array only points at the bytes and does not copy them, so a writer must be done
            // with them, or copy them, before it returns.
            written = writer->Write(QByteArray::fromRawData(bytes.data(), bytes.size()));
            if (written != PictureWriter::Result::Ok)
                return false;
            // Hashed while the bytes are at hand, for the memory of fetched pictures.
            m_Hash.Add(bytes);
            return true;
        });
        if (!self || answer.error == HttpFetch::Error::Abandoned)
            return Outcome::Abandoned;

        const int status = answer.status;
        const qint64 retryAfter = RetryAfterMs(answer.Header("Retry-After"));
        const QByteArray location = answer.Header("Location");

        // Failures on this side are looked at before the answer's own error, because breaking off
        // the transfer may leave an error there that would hide the real cause.
        if (written != PictureWriter::Result::Ok) {
            writer->Discard();
            return WriteFailure(written);
        }
        // Also catches a compressed body that stops short although the transfer ended normally; a
        // broken transfer is reported further down. Redirects and error answers never start the
        // decoder, so an unstarted one has to count as finished.
        if (!decodable || (answer.error == HttpFetch::Error::None && !decoder.Finished())) {
            writer->Discard();
            m_Last = FetchOutcome::ForNow(QStringLiteral("the compressed picture could not be unpacked"));
            return Outcome::DownloadFailed;
        }
        if (IsRedirect(status) && !location.isEmpty()) {
            // Only web addresses are followed: a page must not make the
            // fetcher copy a local file.
            const QUrl next = url.resolved(QUrl::fromEncoded(location.trimmed()));
            // The 20th redirect is still followed and the 21st fails. A relative Location was
            // resolved against the address just asked, not the first one.
            if (++redirects > MaxRedirects || !next.isValid() || !IsWebScheme(next.scheme())) {
                writer->Discard();
                m_Last = redirects > MaxRedirects ? FetchOutcome::ForNow(QStringLiteral("too many redirects"))
                                                  : FetchOutcome::ForGood(QStringLiteral(
                                                        "redirected to an address that is not on the web"));
                return Outcome::DownloadFailed;
            }
            url = next;
            continue;
        }
        // A wait is made only when it fits what is left of both budgets:
        // a server asking for more than that is not waited for at all.
        const qint64 waitMs = std::min<qint64>(retryAfter, m_MaxRetryWaitMs);
        // With the defaults, a Retry-After of 45 is cut to 30000 ms and fits the picture's 30000.
        // If the next answer asks for 1 second, 31000 is over the budget, and the fetch fails with
        // that status.
        if ((status == 429 || status == 503) && retryAfter >= 0 && retries < m_MaxRetries &&
            waited + waitMs <= m_RetryWaitPerPictureMs && m_RetryWaitedMs + waitMs <= m_RetryWaitTotalMs) {
            ++retries;
            waited += waitMs;
            // Kept across fetches until ResetRetryBudget, so many pictures from a busy server
            // cannot add up to an endless wait.
            m_RetryWaitedMs += waitMs;
            QEventLoop wait;
            QTimer::singleShot(int(waitMs), &wait, &QEventLoop::quit);
            // Without this, deleting the fetcher would leave the caller stuck here until the timer
            // fires.
            connect(this, &QObject::destroyed, &wait, &QEventLoop::quit);
            wait.exec();
            if (!self)
                return Outcome::Abandoned;
            continue;
        }
        // Redirects without a Location and 429 or 503 answers that are not retried end here.
        // Status 0, no answer at all, is left to the transfer check below.
        if (status != 0 && !(status >= 200 && status < 300)) {
            writer->Discard();
            m_Last = FetchOutcome::OfStatus(status);
            return Outcome::DownloadFailed;
        }
        // A 2xx answer whose body broke off also fails here, so a partial picture never replaces
        // the target.
        if (answer.error != HttpFetch::Error::None || status == 0) {
            writer->Discard();
            m_Last = FetchOutcome::OfTransfer(answer);
            return Outcome::DownloadFailed;
        }
        // Judged on the unpacked bytes and their count, which are known only once the body is
        // complete.
        if (const QString why = NotAPictureReason(answer.Header("Content-Type"), head, size);
            !why.isEmpty()) {
            writer->Discard();
            m_Last = FetchOutcome::ForGood(why);
            return Outcome::DownloadFailed;
        }
        // The whole body is in the temporary file; let the window breathe
        // once, then put it in place.
        platform::YieldToEventLoop();
        if (!self)
            return Outcome::Abandoned;
        return Commit(*writer, size);
    }
}

} // namespace crawl
