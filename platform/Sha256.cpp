#include "platform/Sha256.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace platform {

namespace {

// Looked up once: a fetch by name for every picture costs more than its hash.
const EVP_MD* Algorithm()
{
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md ? md : EVP_sha256();
}

} // namespace

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool started = false;
};

Sha256::Sha256() : m_Context(new Context) {}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_Context->ctx);
    delete m_Context;
}

void Sha256::Reset()
{
    m_Context->started = false;
}

void Sha256::Add(QByteArrayView bytes)
{
    if (!m_Context->started) {
        EVP_DigestInit_ex2(m_Context->ctx, Algorithm(), nullptr);
        m_Context->started = true;
    }
    if (!bytes.isEmpty())
        EVP_DigestUpdate(m_Context->ctx, bytes.data(), size_t(bytes.size()));
}

QByteArray Sha256::Result()
{
    Add({});
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_Context->ctx, reinterpret_cast<unsigned char*>(digest.data()), &length);
    m_Context->started = false;
    digest.resize(int(length));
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
