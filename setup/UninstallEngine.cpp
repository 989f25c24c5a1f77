#include "UninstallEngine.h"

#include "FileRoutines.h"
#include "InstallEngine.h"
#include "ReplaceAtRestart.h"
#include "platform/Desktop.h"
#include "platform/Prompt.h"
#include "platform/SingleInstance.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

using FullRegistry::HKEY_CURRENT_USER;
using FullRegistry::HKEY_LOCAL_MACHINE;

namespace {

QString Cleaned(const QString& folder)
{
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

bool SameFolder(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (Cleaned(a) == Cleaned(b))
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// `folder` is `inner` or holds it somewhere below.
bool Contains(const QString& folder, const QString& inner)
{
    const QString f = QFileInfo(folder).canonicalFilePath();
    const QString i = QFileInfo(inner).canonicalFilePath();
    if (f.isEmpty() || i.isEmpty())
        return Cleaned(folder) == Cleaned(inner);
    return i == f || i.startsWith(f == QLatin1String("/") ? f : f + QLatin1Char('/'));
}

QByteArray Encoded(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

} // namespace

UninstallEngine::UninstallEngine(SetupScript script, QString setupFolder, QString setupProgram,
                                 QObject* parent)
    : QObject(parent), m_Script(std::move(script)), m_SetupFolder(Cleaned(setupFolder)),
      m_SetupProgram(std::move(setupProgram))
{
}

QString UninstallEngine::CloseRequestKey() const
{
    return QStringLiteral("Software\\") + RestartText::CompanyName + QLatin1Char('\\') +
           m_Script.productName + QStringLiteral("\\Settings");
}

QString UninstallEngine::UninstallKey() const
{
    return UninstallText::UninstallKeyPrefix + m_Script.productName + QStringLiteral("_is1");
}

QString UninstallEngine::MakerPage(const QString& page) const
{
    QString address = m_Script.makerWebAddress;
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    return address + page;
}

UninstallEngine::Relaunch UninstallEngine::RelaunchCheck(const QStringList& extraArguments)
{
    const QString recorded = FullRegistry::GetRegValue(
        HKEY_LOCAL_MACHINE, ProductSettingsKey(m_Script.productName), QStringLiteral("InstallDirectory"),
        GetSpecialFolder(38) + QLatin1Char('/') + m_Script.productName);
    if (!SameFolder(InstallEngine::InstallFolderFromText(recorded), m_SetupFolder))
        return Relaunch::NotNeeded;

    // A folder of our own: a fixed name in the shared temporary folder could
    // be taken by someone else's program, which would then be started.
    QTemporaryDir folder(GetTempFolder() + QStringLiteral("Setup-XXXXXX"));
    if (!folder.isValid())
        return Relaunch::Failed;
    folder.setAutoRemove(false);
    m_RelaunchFolder = folder.path();
    const QString program = m_RelaunchFolder + QLatin1Char('/') + m_SetupProgram;
    if (!QFile::copy(m_SetupFolder + QLatin1Char('/') + m_SetupProgram, program) ||
        !QFile::copy(m_SetupFolder + QLatin1Char('/') + SetupScriptText::FileName,
                     m_RelaunchFolder + QLatin1Char('/') + SetupScriptText::FileName)) {
        QDir(m_RelaunchFolder).removeRecursively();
        return Relaunch::Failed;
    }
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser);
    if (!platform::StartProgram(program, QStringList{QStringLiteral("/Uninstall")} + extraArguments,
                                m_RelaunchFolder)) {
        QDir(m_RelaunchFolder).removeRecursively();
        return Relaunch::Failed;
    }
    emit Logged(QStringLiteral("Started ") + program + QStringLiteral(" /Uninstall"));
    return Relaunch::Started;
}

void UninstallEngine::ShowCloseInstructions()
{
    if (!m_Script.uninstallCloseInstructions.trimmed().isEmpty())
        platform::MsgBox(m_Script.uninstallCloseInstructions);
    WriteCloseRequest();
}

void UninstallEngine::WriteCloseRequest()
{
    FullRegistry::SetRegValue(HKEY_CURRENT_USER, CloseRequestKey(), QStringLiteral("CloseNow"),
                              QStringLiteral("True"));
}

bool UninstallEngine::WaitForProductToClose(int timeoutMs)
{
    if (m_Script.productName.isEmpty())
        return true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        {
            // The product holds this lock while it runs; taking it for a
            // moment tells that it has ended.
            platform::SingleInstanceLock lock(m_Script.productName);
            if (lock.TryAcquire())
                return true;
        }
        if (clock.elapsed() >= timeoutMs) {
            emit Logged(m_Script.productName + QStringLiteral(" is still running."));
            return false;
        }
        platform::YieldToEventLoop();
        QThread::msleep(20);
    }
}

QString UninstallEngine::RecordedInstallDirectory() const
{
    QString programFiles = GetSpecialFolder(38);
    if (programFiles.isEmpty())
        programFiles = platform::SpecialFolder(platform::SpecialFolderId::ProgramFiles);
    while (programFiles.endsWith(QLatin1Char('/')))
        programFiles.chop(1);
    return FullRegistry::GetRegValue(HKEY_LOCAL_MACHINE, ProductSettingsKey(m_Script.productName),
                                     QStringLiteral("InstallDirectory"),
                                     programFiles + QLatin1Char('/') + m_Script.productName);
}

QString UninstallEngine::RunFeedbackStep(const UninstallFeedback& feedback)
{
    WriteCloseRequest();
    const QString folder = RecordedInstallDirectory();
    QString date = FullRegistry::GetRegValue(HKEY_LOCAL_MACHINE, ProductSettingsKey(m_Script.productName),
                                             QStringLiteral("InstallDate"), UninstallText::NoInstallDate);
    date.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (!feedback.reason.isEmpty())
        SendFeedback(FeedbackUrl(date, feedback));
    return folder;
}

QUrl UninstallEngine::FeedbackUrl(const QString& installDate, const UninstallFeedback& feedback) const
{
    const QByteArray query =
        "?AppName=" + Encoded(m_Script.productName) + "&AppVer=" + Encoded(m_Script.applicationVersion) +
        "&InstallDate=" + Encoded(installDate) +
        "&EmailWhenFixed=" + (feedback.emailWhenFixed ? QByteArray("True") : QByteArray("False")) +
        "&EmailAddress=" + Encoded(feedback.emailAddress) + "&Reason=" + Encoded(feedback.reason);
    return QUrl::fromEncoded(QUrl(MakerPage(UninstallText::FeedbackPage)).toEncoded() + query,
                             QUrl::StrictMode);
}

bool UninstallEngine::SendFeedback(const QUrl& url)
{
    m_FeedbackSent = false;
    if (!url.isValid())
        return false;
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setTransferTimeout(m_FeedbackTimeoutMs);
    QNetworkReply* reply = network.get(request);
    QEventLoop wait;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    limit.start(m_FeedbackTimeoutMs);
    if (!reply->isFinished())
        wait.exec();
    if (!reply->isFinished())
        reply->abort();
    // Any answer from the server counts; what it says is not used.
    m_FeedbackSent = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    emit Logged(m_FeedbackSent ? QStringLiteral("Feedback sent.")
                               : QStringLiteral("Feedback not sent: ") + reply->errorString());
    reply->deleteLater();
    return m_FeedbackSent;
}

QString UninstallEngine::RefusalReason(const QString& installFolder) const
{
    const QString& product = m_Script.productName;
    if (product.trimmed().isEmpty() || product == QLatin1String(".") || product == QLatin1String("..") ||
        product.contains(QLatin1Char('/')))
        return QStringLiteral("Setup.dat names no product that could be removed. Nothing was removed.");
    const QString help = m_Script.helpFileDirectory;
    const bool helpStaysInside =
        !help.contains(QLatin1String("..")) && (help.isEmpty() || help.startsWith(QLatin1Char('/')));
    if (installFolder.isEmpty() || !QDir::isAbsolutePath(installFolder) || QDir(installFolder).isRoot() ||
        Contains(installFolder, QDir::homePath()) || !helpStaysInside)
        return QStringLiteral("The folder ") +
               (installFolder.isEmpty() ? QStringLiteral("\"\"") : installFolder) +
               QStringLiteral(" is not a folder ") + product +
               QStringLiteral(" was installed to. Nothing was removed.");
    return QString();
}

void UninstallEngine::RemoveFolderFiles(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    // Ordinary files only: hidden and read-only files and sub-folders stay,
    // and so then does the folder.
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        // The owner's write permission stands for the read-only attribute;
        // whether this user could delete the file anyway does not matter.
        if (!file.isSymLink() && !(file.permissions() & QFile::WriteOwner))
            continue;
        if (QFile::remove(file.absoluteFilePath()))
            emit Logged(QStringLiteral("Removed ") + file.absoluteFilePath());
    }
    QDir().rmdir(folder);
}

UninstallEngine::RemovalResult UninstallEngine::RunRemoval(const QString& installDirectoryText)
{
    const QString folder = InstallEngine::InstallFolderFromText(installDirectoryText);
    const QString refusal = RefusalReason(folder);
    if (!refusal.isEmpty()) {
        platform::MsgBox(refusal);
        return RemovalResult::Refused;
    }
    const QString& product = m_Script.productName;
    emit RemovingPageReached();
    platform::YieldToEventLoop();
    platform::YieldToEventLoop();

    if (!m_Script.helpFileDirectory.isEmpty())
        RemoveFolderFiles(folder + m_Script.helpFileDirectory);
    RemoveFolderFiles(folder);

    const QString programs = GetSpecialFolder(2);
    if (!programs.isEmpty()) {
        RemoveFolderFiles(programs + QLatin1Char('/') + product);
        DeleteFileQuietly(
            ShortcutFilePath(GetSpecialFolder(0) + QLatin1Char('/') + product + QStringLiteral(".lnk")));
        for (const char* value :
             {"DisplayName", "DisplayIcon", "Inno Setup: App Path", "Inno Setup: Icon Group",
              "Inno Setup: Setup Version", "Inno Setup: User", "UninstallString"})
            FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, UninstallKey(), QString::fromLatin1(value));
        FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, UninstallKey(), QString());
        const QString productKey =
            QStringLiteral("Software\\") + RestartText::CompanyName + QLatin1Char('\\') + product;
        FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, productKey, QString());
        FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, productKey, QString());
    }
    emit Logged(QStringLiteral("The removal of ") + product + QStringLiteral(" is complete."));
    emit DonePageReached();
    return RemovalResult::Removed;
}

void UninstallEngine::OpenFaq() const
{
    platform::Desktop().Open(MakerPage(UninstallText::FaqPage));
}
