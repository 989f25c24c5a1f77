/*
 * Makes a throwaway key and certificate by running openssl, and installs a certificate as trusted
 * for a limited time. MakeTestCertificate reports each failure through the error field, so callers
 * check the result before use. ScopedTrust swaps the process-wide TLS default and puts its saved
 * copy back.
 */
#include "TestCertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace testsupport {

TestCertificate MakeTestCertificate(const QString& folder, const QString& baseName, const QString& commonName,
                                    const QString& altNames)
{
    TestCertificate made;
    const QString keyPath = QDir(folder).filePath(baseName + QStringLiteral(".key"));
    const QString certificatePath = QDir(folder).filePath(baseName + QStringLiteral(".crt"));
    QProcess openssl;
    // openssl writes its diagnostics to standard error; merging the channels brings them into the
    // failure text below.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + altNames, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath});
    if (!openssl.waitForStarted()) {
        made.error = QStringLiteral("the openssl command does not run: ") + openssl.errorString();
        return made;
    }
    // With its input closed, openssl reads an end of file instead of waiting for an answer to a
    // question.
    openssl.closeWriteChannel();
    // Key generation has no deadline a test could honestly name.
    openssl.waitForFinished(-1);
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        made.error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll());
        return made;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath, QSsl::Pem);
    QFile keyFile(keyPath);
    if (certificates.size() != 1 || !keyFile.open(QIODevice::ReadOnly)) {
        made.error = QStringLiteral("openssl wrote no usable certificate");
        return made;
    }
    made.certificate = certificates.first();
    made.key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    // The certificate is already set here, but the error text makes IsValid() false.
    if (made.key.isNull())
        made.error = QStringLiteral("the key openssl wrote cannot be read");
    return made;
}

// Each object restores the default it found, so nested ones must end in reverse order of creation.
ScopedTrust::ScopedTrust(const QSslCertificate& certificate)
    : m_Previous(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration trusting = m_Previous;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

ScopedTrust::~ScopedTrust()
{
    QSslConfiguration::setDefaultConfiguration(m_Previous);
}

} // namespace testsupport
