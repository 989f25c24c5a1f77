/*
 * Removes an installed product step by step. A run from inside the install folder is first handed
 * to a copy in a temporary folder; then the product is asked to close and waited for, the recorded
 * folder is read, and RunRemoval deletes the logged files, the made folders, the shortcuts and the
 * registry keys. The product name from the script ties the steps together: it forms the registry
 * keys, the lock name and the menu paths. RunFeedbackStep has to come before RunRemoval, because
 * the folder it returns is recorded in a key that the removal deletes.
 */
#include "UninstallEngine.h"

#include "FileRoutines.h"
#include "InstallEngine.h"
#include "InstallRecord.h"
#include "ReplaceAtRestart.h"
#include "platform/Desktop.h"
#include "platform/DesktopEntry.h"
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
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

using FullRegistry::HKEY_CURRENT_USER;
using FullRegistry::HKEY_LOCAL_MACHINE;

namespace {

// Gives paths one spelling for comparing and joining: "/opt/x/../app/" becomes "/opt/app".
QString Cleaned(const QString& folder)
{
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

// `folder` is `inner` or holds it somewhere below.
bool Contains(const QString& folder, const QString& inner)
{
    // Canonical paths resolve links, so a folder reached through a link is still recognised. They
    // are empty for a path that does not exist, and then only equality of the cleaned texts can be
    // tested, not nesting.
    const QString f = QFileInfo(folder).canonicalFilePath();
    const QString i = QFileInfo(inner).canonicalFilePath();
    if (f.isEmpty() || i.isEmpty())
        return Cleaned(folder) == Cleaned(inner);
    // The added slash stops "/home/ab" from counting as inside "/home/a". The root already ends in
    // one, and "//" would match nothing.
    return i == f || i.startsWith(f == QLatin1String("/") ? f : f + QLatin1Char('/'));
}

QByteArray Encoded(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

} // namespace

// The setup folder is cleaned once here, since later steps append "/" and a file name to it and
// compare it with the recorded folder.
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

// The "_is1" ending follows Inno Setup's naming of uninstall keys; RunRemoval deletes the values
// below this key and then the key.
QString UninstallEngine::UninstallKey() const
{
    return UninstallText::UninstallKeyPrefix + m_Script.productName + QStringLiteral("_is1");
}

// A slash is added only when the address lacks one, so the script may give it either way.
QString UninstallEngine::MakerPage(const QString& page) const
{
    QString address = m_Script.makerWebAddress;
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    return address + page;
}

// Decides whether this program sits in the folder it is about to remove. With `exitCode` the call
// blocks until the copy ends and stores its result; with null it returns as soon as the copy is
// started, and the caller should leave the removal to it. `exitCode` is written only when a copy
// has run, so the caller must give it a starting value.
UninstallEngine::Relaunch UninstallEngine::RelaunchCheck(const QStringList& extraArguments, int* exitCode)
{
    const QString recorded = FullRegistry::GetRegValue(
        HKEY_LOCAL_MACHINE, ProductSettingsKey(m_Script.productName), QStringLiteral("InstallDirectory"),
        GetSpecialFolder(38) + QLatin1Char('/') + m_Script.productName);
    // The recorded text goes through the same conversion as in RunRemoval, so both mean the same
    // folder.
    if (!platform::SameFolder(InstallEngine::InstallFolderFromText(recorded), m_SetupFolder))
        return Relaunch::NotNeeded;

    // A folder of our own: a fixed name in the shared temporary folder could
    // be taken by someone else's program, which would then be started.
    QTemporaryDir folder(GetTempFolder() + QStringLiteral("Setup-XXXXXX"));
    if (!folder.isValid())
        return Relaunch::Failed;
    // The folder must outlive this function because the copy runs from it. From here on each
    // failure path has to delete it by hand.
    folder.setAutoRemove(false);
    m_RelaunchFolder = folder.path();
    const QString program = m_RelaunchFolder + QLatin1Char('/') + m_SetupProgram;
    // The copy needs just these two files: itself and the script that names the product.
    // IsRelaunchFolder accepts no others, so staging a further file here means extending its list
    // too, or the folder would never be cleaned up.
    if (!QFile::copy(m_SetupFolder + QLatin1Char('/') + m_SetupProgram, program) ||
        !QFile::copy(m_SetupFolder + QLatin1Char('/') + SetupScriptText::FileName,
                     m_RelaunchFolder + QLatin1Char('/') + SetupScriptText::FileName)) {
        QDir(m_RelaunchFolder).removeRecursively();
        return Relaunch::Failed;
    }
    // Adds the owner's right to execute, in case the staged program was stored without it and the
    // copy inherited that.
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser);
    const QStringList arguments = QStringList{QStringLiteral("/Uninstall")} + extraArguments;
    if (exitCode) {
        // The copy's output is this program's, and its result becomes ours.
        QProcess copy;
        copy.setProcessChannelMode(QProcess::ForwardedChannels);
        copy.setWorkingDirectory(m_RelaunchFolder);
        copy.start(program, arguments);
        if (!copy.waitForStarted(-1)) {
            QDir(m_RelaunchFolder).removeRecursively();
            return Relaunch::Failed;
        }
        // There is no time limit, as a removal may take long. A copy that crashed has no usable
        // exit code and counts as 1.
        copy.waitForFinished(-1);
        *exitCode = copy.exitStatus() == QProcess::NormalExit ? copy.exitCode() : 1;
        // The copy removes its folder as it ends; whatever it left goes now.
        RemoveRelaunchFolder(m_RelaunchFolder, m_SetupProgram);
        return Relaunch::Started;
    }
    // Nobody waits on this path, so the folder stays behind for the copy to remove when it ends.
    if (!platform::StartProgram(program, arguments, m_RelaunchFolder)) {
        QDir(m_RelaunchFolder).removeRecursively();
        return Relaunch::Failed;
    }
    Q_EMIT Logged(QStringLiteral("Started ") + program + QStringLiteral(" /Uninstall"));
    return Relaunch::Started;
}

// Guards the deletion in RemoveRelaunchFolder. The folder must be a real directory, not a link,
// lie directly in the temporary folder, carry the "Setup-" prefix RelaunchCheck gives it, and hold
// nothing but the two staged files. One of those files may be missing already; a single foreign
// entry makes the answer false.
bool UninstallEngine::IsRelaunchFolder(const QString& folderText, const QString& setupProgram)
{
    const QString folder = QDir::cleanPath(folderText);
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir() || !info.fileName().startsWith(QLatin1String("Setup-")) ||
        QDir::cleanPath(info.path()) != QDir::cleanPath(GetTempFolder()))
        return false;
    const QStringList expected{setupProgram, SetupScriptText::FileName};
    // Hidden and system entries are listed too, so a dot file or a broken link also counts as
    // foreign.
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (!expected.contains(name))
            return false;
    return true;
}

// May be called with any setup folder, since one that is not a relaunch folder is left alone. The
// two files are deleted by name and rmdir takes only an empty folder, so a file that appears after
// the check survives. The running copy can delete its own program file, because Unix keeps the
// data until the process ends.
void UninstallEngine::RemoveRelaunchFolder(const QString& folderText, const QString& setupProgram)
{
    const QString folder = QDir::cleanPath(folderText);
    if (!IsRelaunchFolder(folder, setupProgram))
        return;
    QFile::remove(folder + QLatin1Char('/') + setupProgram);
    QFile::remove(folder + QLatin1Char('/') + SetupScriptText::FileName);
    QDir().rmdir(folder);
}

// The instructions are shown before the request is written, so the user reads them first. A text
// of blanks shows no box.
void UninstallEngine::ShowCloseInstructions()
{
    if (!m_Script.uninstallCloseInstructions.trimmed().isEmpty())
        platform::MsgBox(m_Script.uninstallCloseInstructions);
    WriteCloseRequest();
}

// Only leaves a mark in the current user's hive and returns at once; whoever needs the product
// gone must call WaitForProductToClose afterwards.
void UninstallEngine::WriteCloseRequest()
{
    FullRegistry::SetRegValue(HKEY_CURRENT_USER, CloseRequestKey(), QStringLiteral("CloseNow"),
                              QStringLiteral("True"));
}

bool UninstallEngine::WaitForProductToClose(int timeoutMs)
{
    // Without a name there is no lock to watch. RunRemoval refuses an empty name later, so nothing
    // is deleted on this answer.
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
        // The time is checked after an attempt, so a limit of 0 still tries once. The lock is
        // released before the pause, so this loop does not keep the product's name taken while it
        // sleeps.
        if (clock.elapsed() >= timeoutMs) {
            Q_EMIT Logged(m_Script.productName + QStringLiteral(" is still running."));
            return false;
        }
        // Pending events are handled between attempts, so a window stays responsive while this
        // blocks.
        platform::YieldToEventLoop();
        QThread::msleep(20);
    }
}

QString UninstallEngine::RecordedInstallDirectory() const
{
    QString programFiles = GetSpecialFolder(38);
    if (programFiles.isEmpty())
        programFiles = platform::SpecialFolder(platform::SpecialFolderId::ProgramFiles);
    // Trailing slashes go, so the joined default has just one: "/opt/" and "app" give "/opt/app".
    // The root becomes empty and gives "/app".
    while (programFiles.endsWith(QLatin1Char('/')))
        programFiles.chop(1);
    return FullRegistry::GetRegValue(HKEY_LOCAL_MACHINE, ProductSettingsKey(m_Script.productName),
                                     QStringLiteral("InstallDirectory"),
                                     programFiles + QLatin1Char('/') + m_Script.productName);
}

// Collects what the removal will need while the registry still holds it. Feedback goes out only
// when a reason was given, and its outcome is ignored: an unreachable server does not stop the
// removal.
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

// Each value is percent-encoded on its own, so a reason such as "slow & big" becomes
// "slow%20%26%20big" and cannot start a new parameter. The finished text is then parsed as already
// encoded; strict mode makes a malformed address invalid, which SendFeedback turns away.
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

// Sends the request and blocks in a local event loop until the reply finishes or the time is up.
bool UninstallEngine::SendFeedback(const QUrl& url)
{
    m_FeedbackSent = false;
    if (!url.isValid())
        return false;
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // This limit concerns a transfer that makes no progress; the timer below bounds the whole
    // wait, even when data keeps trickling in.
    request.setTransferTimeout(m_FeedbackTimeoutMs);
    QNetworkReply* reply = network.get(request);
    QEventLoop wait;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    limit.start(m_FeedbackTimeoutMs);
    // A reply that has already finished would not emit its signal again, and the loop would then
    // run until the timer fires.
    if (!reply->isFinished())
        wait.exec();
    if (!reply->isFinished())
        reply->abort();
    // Any answer from the server counts; what it says is not used.
    m_FeedbackSent = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    Q_EMIT Logged(m_FeedbackSent ? QStringLiteral("Feedback sent.")
                                 : QStringLiteral("Feedback not sent: ") + reply->errorString());
    reply->deleteLater();
    return m_FeedbackSent;
}

// Returns the message to show, or an empty string when the removal may go on. The product name
// becomes part of paths and registry keys, so one like ".." or "a/b" could lead out of the
// intended place.
QString UninstallEngine::RefusalReason(const QString& installFolder) const
{
    const QString& product = m_Script.productName;
    if (product.trimmed().isEmpty() || product == QLatin1String(".") || product == QLatin1String("..") ||
        product.contains(QLatin1Char('/')))
        return QStringLiteral("Setup.dat names no product that could be removed. Nothing was removed.");
    const QString help = m_Script.helpFileDirectory;
    // The test is on the text alone, so any ".." refuses the removal, even inside a longer name
    // such as "/a..b".
    const bool helpStaysInside =
        !help.contains(QLatin1String("..")) && (help.isEmpty() || help.startsWith(QLatin1Char('/')));
    // The root, the home folder and every folder above it are refused: with a home of "/home/u",
    // both "/home/u" and "/home" are turned down, while "/home/u/app" passes.
    if (installFolder.isEmpty() || !QDir::isAbsolutePath(installFolder) || QDir(installFolder).isRoot() ||
        Contains(installFolder, QDir::homePath()) || !helpStaysInside)
        return QStringLiteral("The folder ") +
               (installFolder.isEmpty() ? QStringLiteral("\"\"") : installFolder) +
               QStringLiteral(" is not a folder ") + product +
               QStringLiteral(" was installed to. Nothing was removed.");
    return QString();
}

// Removes one file the install wrote, as itself: a link goes as a link, and
// nothing is removed through a folder below `base` that is a link.
void UninstallEngine::RemoveInstalledFile(const QString& base, const QString& path)
{
    if (HasLinkBelow(base, QFileInfo(path).path())) {
        Q_EMIT Logged(QStringLiteral("Kept ") + path + QStringLiteral(": it lies in a symbolic link."));
        return;
    }
    // Leftovers of a copy that was cut short, named by the copy routine.
    const QFileInfo info(path);
    const QDir folder(info.path());
    // For "data.bin" the pattern is ".data.bin.part-" and six more characters. These are looked
    // for even when the file itself is missing, since an interrupted copy may have left nothing
    // else.
    for (const QFileInfo& part :
         folder.entryInfoList({QLatin1Char('.') + info.fileName() + QStringLiteral(".part-??????")},
                              QDir::Files | QDir::Hidden | QDir::System)) {
        if (!part.isSymLink() && ::unlink(QFile::encodeName(part.filePath()).constData()) == 0)
            Q_EMIT Logged(QStringLiteral("Removed ") + part.filePath());
    }
    struct stat entry {};
    const QByteArray name = QFile::encodeName(path);
    // lstat looks at the link itself, not at its target. A missing file is passed over quietly,
    // which lets a removal be run again, and a directory in the file's place is left alone.
    if (::lstat(name.constData(), &entry) != 0 || S_ISDIR(entry.st_mode))
        return;
    if (::unlink(name.constData()) == 0)
        Q_EMIT Logged(QStringLiteral("Removed ") + path);
}

// Removes a folder the install made once it is empty; a link in its place
// goes as a link.
void UninstallEngine::RemoveInstalledFolder(const QString& base, const QString& path)
{
    if (HasLinkBelow(base, QFileInfo(path).path()))
        return;
    struct stat entry {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &entry) != 0)
        return;
    // rmdir fails on a folder that still holds something, and that failure is what protects files
    // Setup did not write. It is not reported here; RunRemoval checks the install folder at the
    // end.
    if (S_ISLNK(entry.st_mode) ? ::unlink(name.constData()) == 0 : ::rmdir(name.constData()) == 0)
        Q_EMIT Logged(QStringLiteral("Removed ") + path);
}

// The menu entry or desktop shortcut `path` was made for the program in
// `installFolder` (its target lies there).
static bool MadeFor(const QString& path, const QString& installFolder)
{
    for (const auto& [key, value] : platform::ReadDesktopEntry(path))
        if (key == QLatin1String("X-Tarnwell-Target"))
            return LiesIn(installFolder, value);
    return false;
}

UninstallEngine::RemovalResult UninstallEngine::RunRemoval(const QString& installDirectoryText)
{
    // The path is cleaned before it is judged, so "/opt/app/.." is tested as "/opt".
    const QString folder = QDir::cleanPath(InstallEngine::InstallFolderFromText(installDirectoryText));
    const QString refusal = RefusalReason(folder);
    if (!refusal.isEmpty()) {
        platform::MsgBox(refusal);
        return RemovalResult::Refused;
    }
    const QString& product = m_Script.productName;
    // Cleared for each run, so a second attempt does not report folders kept by the first.
    m_KeptFolders.clear();
    // The removal deletes what the install's log names and nothing else; a
    // folder without the log is not one this product was installed to.
    InstallRecord record(folder, product);
    const bool folderThere = QFileInfo::exists(folder);
    // The log is demanded only while the folder exists. If the user has already deleted the
    // folder, the run goes on to clear shortcuts and registry keys.
    if (folderThere && !record.Load()) {
        platform::MsgBox(
            QStringLiteral("The folder ") + folder + QStringLiteral(" holds no uninstall log of ") + product +
            QStringLiteral(", so Setup cannot tell its files from others. Nothing was removed."));
        return RemovalResult::Refused;
    }
    Q_EMIT RemovingPageReached();
    platform::YieldToEventLoop();
    platform::YieldToEventLoop();

    const QString programs = GetSpecialFolder(2);
    // Stays empty when there is no programs folder; otherwise the menu path would be "/" and the
    // product name, a folder at the root. Each later use tests for that.
    const QString menu = programs.isEmpty() ? QString() : programs + QLatin1Char('/') + product;
    const QString desktopShortcut =
        ShortcutFilePath(GetSpecialFolder(0) + QLatin1Char('/') + product + QStringLiteral(".lnk"));
    // The menu entries and the desktop shortcut are named after the product;
    // when the log is gone with its folder, those made for this install go.
    QStringList files = record.Files();
    if (!menu.isEmpty())
        for (const QString& name :
             {product, product + QStringLiteral(" Help"), QStringLiteral("Uninstall ") + product})
            if (MadeFor(ShortcutFilePath(menu + QLatin1Char('/') + name), folder))
                files << ShortcutFilePath(menu + QLatin1Char('/') + name);
    if (MadeFor(desktopShortcut, folder))
        files << desktopShortcut;
    // The log may already name the shortcuts added above, and each file should be handled once.
    files.removeDuplicates();
    files.removeAll(record.Path());
    files << record.Path(); // last: a removal cut short can run again

    // The log's paths are not followed blindly. Each must lie in the install folder or the menu
    // folder, or be the desktop shortcut, and that place becomes the base for the link check. With
    // "/opt/app" as install folder, "/opt/app/bin/x" is removed, while "/etc/x" is kept and
    // logged.
    for (const QString& file : files) {
        if (LiesIn(folder, file))
            RemoveInstalledFile(folder, file);
        else if (!menu.isEmpty() && LiesIn(menu, file))
            RemoveInstalledFile(menu, file);
        else if (file == desktopShortcut)
            RemoveInstalledFile(QFileInfo(file).path(), file);
        else
            Q_EMIT Logged(QStringLiteral("Kept ") + file +
                          QStringLiteral(": it lies outside the install folder."));
    }
    QStringList folders = record.Folders();
    if (!menu.isEmpty())
        folders << menu;
    folders.removeDuplicates();
    // Deepest first, so a folder is empty when its turn comes.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // Sorting by length is enough for the order, as a path is longer than any folder above it:
    // "/opt/app/lib" (12 characters) comes before "/opt/app" (8).
    for (const QString& made : folders) {
        if (LiesIn(folder, made) && made != folder)
            RemoveInstalledFolder(folder, made);
        else if (!menu.isEmpty() && LiesIn(menu, made))
            RemoveInstalledFolder(programs, made);
        else if (made == folder || LiesIn(made, folder))
            RemoveInstalledFolder(QFileInfo(made).path(), made);
    }
    // Hidden files and broken links count as content. Keeping the folder is no failure: the user
    // is told and the run still ends as Removed.
    if (!QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        m_KeptFolders << folder;
        Q_EMIT Logged(KeptNote());
    }

    // A start at log-in left by the program points at it; it goes with it.
    const QString autostart =
        platform::ConfigHome() + QStringLiteral("/autostart/") + product + QStringLiteral(".desktop");
    for (const auto& [key, value] : platform::ReadDesktopEntry(autostart)) {
        // The entry goes only if the program it starts lies in the removed folder, so one for an
        // installation elsewhere keeps working. An empty command line yields an empty path rather
        // than an out-of-range access.
        if (key == QLatin1String("Exec") && LiesIn(folder, platform::SplitDesktopExec(value).value(0))) {
            RemoveInstalledFile(QFileInfo(autostart).path(), autostart);
            break;
        }
    }

    // The values are deleted before their key. No result is checked, so a value that was never
    // written does not stop the rest.
    for (const char* value : {"DisplayName", "DisplayIcon", "Inno Setup: App Path", "Inno Setup: Icon Group",
                              "Inno Setup: Setup Version", "Inno Setup: User", "UninstallString"})
        FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, UninstallKey(), QString::fromLatin1(value));
    FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, UninstallKey(), QString());
    // This is the parent of the Settings key with the recorded folder and the close request. It
    // goes last, so a removal cut short earlier can still find its folder on the next run.
    const QString productKey =
        QStringLiteral("Software\\") + RestartText::CompanyName + QLatin1Char('\\') + product;
    FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, productKey, QString());
    FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, productKey, QString());
    Q_EMIT Logged(QStringLiteral("The removal of ") + product + QStringLiteral(" is complete."));
    Q_EMIT DonePageReached();
    return RemovalResult::Removed;
}

QString UninstallEngine::StillRunningMessage(const QString& product)
{
    return product + QStringLiteral(" is still running. Please close it first.");
}

// Gives one line per kept folder, and an empty text when none was kept.
QString UninstallEngine::KeptNote() const
{
    QString note;
    for (const QString& kept : m_KeptFolders)
        note += (note.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("The folder ") + kept +
                QStringLiteral(" was kept: it holds files that Setup did not install.");
    return note;
}

void UninstallEngine::OpenFaq() const
{
    platform::Desktop().Open(MakerPage(UninstallText::FaqPage));
}

} // namespace setup
