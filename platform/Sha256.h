#pragma once
// SHA-256 of bytes that come in pieces, through libcrypto (which uses the
// processor's SHA instructions where it has them). The memory of fetched
// pictures keeps one per picture, taken while the picture's bytes arrive.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(QByteArrayView bytes);
    // The 32 bytes of the digest of everything added since the last Reset;
    // the hasher then starts again.
    QByteArray Result();
    void Reset();

    static QByteArray Of(QByteArrayView bytes);
    // The digest of a file's bytes; empty when it cannot be read.
    static QByteArray OfFile(const QString& path);

private:
    struct Context;
    Context* m_Context;
};

} // namespace platform
