#pragma once
// Certificates for test servers, made when the test runs: a fresh key and a
// self-signed certificate from the openssl command, written into a folder the
// test owns. Nothing of it is kept in the source tree.
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace testsupport {

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString error; // why making it failed; empty when it worked

    bool IsValid() const { return error.isEmpty() && !certificate.isNull() && !key.isNull(); }
};

// A new RSA key and a certificate signed by itself, valid for two days, for
// `commonName` and the subject alternative names `altNames`
// ("IP:127.0.0.1,DNS:localhost"). Key and certificate go to `folder` under
// `baseName`.
TestCertificate MakeTestCertificate(const QString& folder, const QString& baseName, const QString& commonName,
                                    const QString& altNames);

// Trusts a certificate in this process while it lives: the certificate is
// added to the authorities of the default TLS configuration, which the
// sockets made meanwhile take. The previous default comes back at the end.
class ScopedTrust {
public:
    explicit ScopedTrust(const QSslCertificate& certificate);
    ~ScopedTrust();
    ScopedTrust(const ScopedTrust&) = delete;
    ScopedTrust& operator=(const ScopedTrust&) = delete;

private:
    QSslConfiguration m_Previous;
};

} // namespace testsupport
