#include "platform/Sha256.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The digest's own functions, which OpenSSL 3 marks as deprecated in favour
// of its EVP interface. They run the same code (with the processor's SHA
// instructions) without starting OpenSSL's provider machinery: the EVP route
// maps about 2 MB more of the library into every crawl, and its lookups cost
// more than the hash of a small picture.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace platform {

struct Sha256::Context {
    SHA256_CTX ctx;
    bool started = false;
};

Sha256::Sha256() : m_Context(new Context) {}

Sha256::~Sha256()
{
    delete m_Context;
}

void Sha256::Reset()
{
    m_Context->started = false;
}

void Sha256::Add(QByteArrayView bytes)
{
    if (!m_Context->started) {
        SHA256_Init(&m_Context->ctx);
        m_Context->started = true;
    }
    if (!bytes.isEmpty())
        SHA256_Update(&m_Context->ctx, bytes.data(), size_t(bytes.size()));
}

QByteArray Sha256::Result()
{
    Add({});
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256_Final(reinterpret_cast<unsigned char*>(digest.data()), &m_Context->ctx);
    m_Context->started = false;
    return digest;
}

QByteArray Sha256::Of(QByteArrayView bytes)
{
    Sha256 hash;
    hash.Add(bytes);
    return hash.Result();
}

QByteArray Sha256::OfFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    Sha256 hash;
    char block[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return QByteArray();
        }
        if (n == 0)
            break;
        hash.Add(QByteArrayView(block, n));
    }
    ::close(fd);
    return hash.Result();
}

} // namespace platform
