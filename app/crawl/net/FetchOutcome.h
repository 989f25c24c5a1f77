#pragma once
// What became of one page load or picture fetch, in terms the crawl keeps
// its records by: written (or loaded), failed for good (the address is
// gone, or what it gives is not a picture) or failed for now (the server,
// the network or the disk may do better next time). A failure carries its
// reason in words the user reads in the crawl's list of failures.
#include "app/crawl/net/HttpFetch.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace crawl {

struct FetchOutcome {
    enum class Kind {
        Done,
        Permanent, // trying again brings nothing: 404, 410, not a picture
        Temporary, // trying again later may work: refused, reset, time-out, 5xx, TLS, disk
    };
    Kind kind = Kind::Done;
    QString reason; // empty when done

    bool Failed() const { return kind != Kind::Done; }
    bool Permanent() const { return kind == Kind::Permanent; }
    static FetchOutcome Ok() { return {}; }
    static FetchOutcome ForGood(const QString& why) { return {Kind::Permanent, why}; }
    static FetchOutcome ForNow(const QString& why) { return {Kind::Temporary, why}; }

    // An answer with an error status: 404 and 410 are for good, any other
    // for now. The reason is "HTTP " and the status.
    static FetchOutcome OfStatus(int status);
    // A fetch that got no whole answer (refused, reset, time-out, TLS ...).
    static FetchOutcome OfTransfer(const HttpFetch::Answer& answer);
};

// Why a body that should be a picture is not one; empty when it may be one.
// `contentType` is the answer's Content-Type, `head` the first bytes of the
// (decoded) body and `size` its whole length. An empty body, a web page (by
// its type or its first bytes) or text are not pictures; other files a
// pattern accepts on purpose (an archive, a video) pass.
QString NotAPictureReason(const QByteArray& contentType, QByteArrayView head, qint64 size);

// How many first bytes NotAPictureReason looks at.
constexpr qsizetype SniffBytes = 512;

// Undoes the Content-Encoding of a body as it arrives: gzip and deflate (in
// its zlib and its raw form); "identity" or none passes the bytes through.
class BodyDecoder {
public:
    BodyDecoder();
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // False for an encoding that cannot be undone here (br, compress ...).
    bool Start(const QByteArray& contentEncoding);
    bool Passing() const { return !m_State; }
    // Appends the decoded bytes of `piece` to `out`; false when the body is damaged.
    bool Feed(QByteArrayView piece, QByteArray* out);
    // True when the compressed stream ended whole (always when passing).
    bool Finished() const;

    // The decoded form of a whole body; false when it cannot be decoded.
    static bool DecodeWhole(const QByteArray& contentEncoding, const QByteArray& body, QByteArray* out);

private:
    struct State;
    bool Inflate(QByteArrayView piece, QByteArray* out);
    std::unique_ptr<State> m_State;
    bool m_Deflate = false; // zlib or raw not yet known
    bool m_Ended = false;
};

} // namespace crawl
