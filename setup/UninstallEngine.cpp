/*
 * Finds an installed product, asks it to close and removes it, guided by the log the install left
 * in its folder. A Setup started from the folder it must delete first copies itself away through
 * RelaunchCheck, which passes the install folder on in an environment variable.
 * FindInstallDirectory weighs that hand-over, the registry and the menu entries to choose the
 * folder for RunRemoval. RunRemoval marks a logged install in the registry, then deletes files,
 * folders, registry entries, the log and the install folder in that order, and the marker's key
 * last, so that a later run can take up one cut short.
 */
#include "UninstallEngine.h"

#include "FileRoutines.h"
#include "InstallEngine.h"
#include "InstallRecord.h"
#include "ReplaceAtRestart.h"
#include "SafeRemove.h"
#include "SetupLock.h"
#include "platform/Desktop.h"
#include "platform/DesktopEntry.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"
#include "registry/RegistryStore.h"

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
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

using FullRegistry::HKEY_CURRENT_USER;
using FullRegistry::HKEY_LOCAL_MACHINE;

namespace {

// An empty folder stays empty. Otherwise "/opt/App/../App/" becomes "/opt/App", so the joins with
// '/' elsewhere yield a single separator.
QString Cleaned(const QString& folder)
{
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

// Leaves only letters, digits and "-._~" as they are, so typed text cannot break up the query:
// "a&b=c" becomes "a%26b%3Dc".
QByteArray Encoded(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

} // namespace

// `setupProgram` is a bare file name: RelaunchCheck joins it to both the setup folder and the
// temporary one.
UninstallEngine::UninstallEngine(SetupScript script, QString setupFolder, QString setupProgram,
                                 QObject* parent)
    : QObject(parent), m_Script(std::move(script)), m_SetupFolder(Cleaned(setupFolder)),
      m_SetupProgram(std::move(setupProgram))
{
}

// Lies below ProductKey(), so HoldsSettings meets the close request when it walks that key and has
// to leave it out of account.
QString UninstallEngine::CloseRequestKey() const
{
    return ProductKey() + QStringLiteral("\\Settings");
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

// Anything but NotNeeded means that FindInstallDirectory chose the very folder this program runs
// from. Each failure after the temporary folder is made also deletes that folder, as no copy is
// there to do it.
UninstallEngine::Relaunch UninstallEngine::RelaunchCheck(const QStringList& extraArguments, int* exitCode)
{
    const QString found = FindInstallDirectory();
    if (!platform::SameFolder(found, m_SetupFolder))
        return Relaunch::NotNeeded;

    // A folder of our own: a fixed name in the shared temporary folder could
    // be taken by someone else's program, which would then be started.
    QTemporaryDir folder(GetTempFolder() + QStringLiteral("Setup-XXXXXX"));
    // Invalid when the folder could not be created, for instance in a full or read-only temporary
    // folder.
    if (!folder.isValid())
        return Relaunch::Failed;
    // Without this the destructor would delete the folder on return, under the copy that was just
    // started from it.
    folder.setAutoRemove(false);
    m_RelaunchFolder = folder.path();
    const QString program = m_RelaunchFolder + QLatin1Char('/') + m_SetupProgram;
    // Both files are needed, since the copy reads its script from the folder it runs in. When the
    // second copy fails the first file is already there, hence the recursive removal.
    if (!QFile::copy(m_SetupFolder + QLatin1Char('/') + m_SetupProgram, program) ||
        !QFile::copy(m_SetupFolder + QLatin1Char('/') + SetupScriptText::FileName,
                     m_RelaunchFolder + QLatin1Char('/') + SetupScriptText::FileName)) {
        QDir(m_RelaunchFolder).removeRecursively();
        return Relaunch::Failed;
    }
    // Adds the owner's execute right to the permissions already there, so the copy can be started
    // even if the source file lacked it.
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser);
    const QStringList arguments = QStringList{QStringLiteral("/Uninstall")} + extraArguments;
    // The copy removes the install found here, which it could not find again
    // from elsewhere when nothing recorded it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(HandOverVariable), found);
    if (exitCode) {
        // The copy's output is this program's, and its result becomes ours.
        QProcess copy;
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::ForwardedChannels);
        copy.setWorkingDirectory(m_RelaunchFolder);
        copy.start(program, arguments);
        // -1 waits without a time limit, here and for the end of the copy, which may sit at a
        // prompt for as long as the user likes.
        if (!copy.waitForStarted(-1)) {
            QDir(m_RelaunchFolder).removeRecursively();
            return Relaunch::Failed;
        }
        // exitCode() means something only after a normal exit, so a copy that crashed is answered
        // as 1.
        copy.waitForFinished(-1);
        *exitCode = copy.exitStatus() == QProcess::NormalExit ? copy.exitCode() : 1;
        // The copy removes its folder as it ends; whatever it left goes now.
        RemoveRelaunchFolder(m_RelaunchFolder, m_SetupProgram);
        return Relaunch::Started;
    }
    // The detached copy outlives this program, so nothing here can wait for it or clean up behind
    // it once it has started.
    QProcess starter;
    starter.setProgram(program);
    starter.setArguments(arguments);
    starter.setWorkingDirectory(m_RelaunchFolder);
    starter.setProcessEnvironment(environment);
    if (!starter.startDetached()) {
        QDir(m_RelaunchFolder).removeRecursively();
        return Relaunch::Failed;
    }
    Q_EMIT Logged(QStringLiteral("Started ") + program + QStringLiteral(" /Uninstall"));
    return Relaunch::Started;
}

// Guards the deletion in RemoveRelaunchFolder. The folder must be a real directory named
// "Setup-..." directly in the temporary folder; "Setup-ab12cd/sub" fails because its parent is
// another folder. Missing files do no harm: an empty folder passes, so one that was partly cleared
// can still be removed.
bool UninstallEngine::IsRelaunchFolder(const QString& folderText, const QString& setupProgram)
{
    const QString folder = QDir::cleanPath(folderText);
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir() || !info.fileName().startsWith(QLatin1String("Setup-")) ||
        QDir::cleanPath(info.path()) != QDir::cleanPath(GetTempFolder()))
        return false;
    const QStringList expected{setupProgram, SetupScriptText::FileName};
    // Hidden and System make dot files and broken links show up as well; a single unexpected name
    // disqualifies the folder.
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (!expected.contains(name))
            return false;
    return true;
}

// Deletes by name and then calls rmdir, which takes only an empty folder, so a file that turns up
// after the check keeps the folder in place. If the copy has already removed the folder, the check
// fails and nothing happens.
void UninstallEngine::RemoveRelaunchFolder(const QString& folderText, const QString& setupProgram)
{
    const QString folder = QDir::cleanPath(folderText);
    if (!IsRelaunchFolder(folder, setupProgram))
        return;
    QFile::remove(folder + QLatin1Char('/') + setupProgram);
    QFile::remove(folder + QLatin1Char('/') + SetupScriptText::FileName);
    QDir().rmdir(folder);
}

// Instructions made up of blanks count as none. The message comes first, so the user has read it
// before the product is told to close.
void UninstallEngine::ShowCloseInstructions()
{
    if (!m_Script.uninstallCloseInstructions.trimmed().isEmpty())
        platform::MsgBox(m_Script.uninstallCloseInstructions);
    WriteCloseRequest();
}

// Writing it a second time, as RunFeedbackStep does, just sets the same value again. It stays
// until RunRemoval deletes it, alone or together with the product's key.
void UninstallEngine::WriteCloseRequest()
{
    FullRegistry::SetRegValue(HKEY_CURRENT_USER, CloseRequestKey(), QStringLiteral("CloseNow"),
                              QStringLiteral("True"));
}

bool UninstallEngine::WaitForProductToClose(int timeoutMs)
{
    // Without a name there is no running product to look for, so the wait ends at once.
    if (m_Script.productName.isEmpty())
        return true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The lock is tested before the clock, so a time-out of 0 still gets one test, and a
        // product that closes during the last pause counts as closed.
        if (!SetupLock::ProductRunning(m_Script.productName))
            return true;
        if (clock.elapsed() >= timeoutMs) {
            Q_EMIT Logged(m_Script.productName + QStringLiteral(" is still running."));
            return false;
        }
        // Keeps the window responsive between tests; the 20 ms sleep keeps the loop from using a
        // whole processor.
        platform::YieldToEventLoop();
        QThread::msleep(20);
    }
}

QString UninstallEngine::RecordedInstallDirectory() const
{
    QString programFiles = GetSpecialFolder(38);
    if (programFiles.isEmpty())
        programFiles = platform::SpecialFolder(platform::SpecialFolderId::ProgramFiles);
    // Trailing slashes go so that the join below adds exactly one: "/opt//" leads to "/opt/App",
    // and "/" becomes empty and leads to "/App".
    while (programFiles.endsWith(QLatin1Char('/')))
        programFiles.chop(1);
    return FullRegistry::GetRegValue(HKEY_LOCAL_MACHINE, ProductSettingsKey(m_Script.productName),
                                     QStringLiteral("InstallDirectory"),
                                     programFiles + QLatin1Char('/') + m_Script.productName);
}

// Works once: the variable is gone after the first call and a second one answers "". The caller
// has to pass the result to SetHandedOverFolder, or FindInstallDirectory does not see it.
QString UninstallEngine::TakeHandedOverFolder()
{
    const QString folder = qEnvironmentVariable(HandOverVariable);
    qunsetenv(HandOverVariable);
    return folder;
}

// RunRemoval deletes this key as a whole. With an empty product name the path would end at the
// company's level, one reason why RefusalReason has to come first.
QString UninstallEngine::ProductKey() const
{
    return QStringLiteral("Software\\") + RestartText::CompanyName + QLatin1Char('\\') + m_Script.productName;
}

// Builds paths without looking whether the files exist: at most five, and just the desktop
// shortcut when there is no programs folder. They are named after the product, not after one
// install, so callers must read each entry's target before they link it to a folder.
QStringList UninstallEngine::ProductEntries() const
{
    const QString& product = m_Script.productName;
    QStringList entries;
    const QString programs = GetSpecialFolder(2);
    if (!programs.isEmpty()) {
        if (InstallEngine::IsPlainName(m_Script.desktopEntryId))
            entries << programs + QLatin1Char('/') + m_Script.desktopEntryId + QStringLiteral(".desktop");
        // The entries of earlier installs, in the product's own menu folder.
        const QString menu = programs + QLatin1Char('/') + product;
        for (const QString& name :
             {product, product + QStringLiteral(" Help"), QStringLiteral("Uninstall ") + product})
            entries << ShortcutFilePath(menu + QLatin1Char('/') + name);
    }
    entries << ShortcutFilePath(GetSpecialFolder(0) + QLatin1Char('/') + product + QStringLiteral(".lnk"));
    return entries;
}

// Two rules pick a candidate: it is the recorded folder and exists, or it holds a log. The order
// of the list matters, because the first match wins. The method only reads, so RelaunchCheck and
// RunFeedbackStep can both call it.
QString UninstallEngine::FindInstallDirectory() const
{
    const QString& product = m_Script.productName;
    const QString recorded = FullRegistry::GetRegValue(HKEY_LOCAL_MACHINE, ProductSettingsKey(product),
                                                       QStringLiteral("InstallDirectory"), QString());
    QStringList candidates;
    if (!m_HandedOverFolder.isEmpty())
        candidates << m_HandedOverFolder;
    candidates << m_SetupFolder;
    if (!recorded.isEmpty())
        candidates << InstallEngine::InstallFolderFromText(recorded);
    // Where the uninstall entry and the menu entries lead: the program they
    // start lies in the install folder.
    QStringList named;
    // Splitting honours quotes: from "/opt/My App/setup" in quotes, followed by /Uninstall, the
    // first part is /opt/My App/setup and the folder /opt/My App.
    const QStringList command = QProcess::splitCommand(FullRegistry::GetRegValue(
        HKEY_LOCAL_MACHINE, UninstallKey(), QStringLiteral("UninstallString"), QString()));
    if (!command.isEmpty() && QDir::isAbsolutePath(command.first()))
        named << QFileInfo(command.first()).path();
    // The target must also carry the product's program name, so an entry of the same name that
    // starts something else names no folder.
    for (const QString& entry : ProductEntries())
        for (const auto& [key, value] : platform::ReadDesktopEntry(entry))
            if (key == QLatin1String("X-Tarnwell-Target") && QDir::isAbsolutePath(value) &&
                QFileInfo(value).fileName() == m_Script.exeName)
                named << QFileInfo(value).path();
    candidates << named;
    // Treated exactly like the candidates below, or "/opt/App/" in the registry would not match
    // "/opt/App" in the list.
    const QString recordedFolder = QDir::cleanPath(InstallEngine::InstallFolderFromText(recorded));
    for (const QString& candidate : candidates) {
        const QString folder = QDir::cleanPath(InstallEngine::InstallFolderFromText(candidate));
        // A recorded folder that is there is the install, log or not: the
        // removal then finishes one cut short, or refuses a folder that is
        // not the product's; it looks no further.
        if (!recorded.isEmpty() && folder == recordedFolder && QFileInfo::exists(folder))
            return folder;
        // Leaves out folders RunRemoval would refuse anyway, before any log is looked for in them.
        if (!RefusalReason(folder).isEmpty())
            continue;
        InstallRecord record(folder, product);
        record.Load();
        // A damaged log still marks the install. RunRemoval then tells the user about the damage,
        // where skipping the folder here could lead the search to a different one.
        if (record.LoadState() == InstallRecord::State::Whole ||
            record.LoadState() == InstallRecord::State::Damaged)
            return folder;
    }
    // Reached when the recorded folder is gone and no candidate has a log. RunRemoval can still
    // clear the registry and menu entries for such a folder.
    if (!recorded.isEmpty())
        return recorded;
    if (!named.isEmpty())
        return named.first();
    return RecordedInstallDirectory();
}

// The folder is settled before the request goes out, and the outcome of the request does not
// affect it. With a reason typed, the call can block for as long as the feedback time-out.
QString UninstallEngine::RunFeedbackStep(const UninstallFeedback& feedback)
{
    WriteCloseRequest();
    const QString folder = FindInstallDirectory();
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
    // fromEncoded takes the bytes as already encoded, so "%26" is not encoded again into "%2526".
    // Strict mode makes a malformed address an invalid URL, which SendFeedback turns down.
    return QUrl::fromEncoded(QUrl(MakerPage(UninstallText::FeedbackPage)).toEncoded() + query,
                             QUrl::StrictMode);
}

// Turns the asynchronous request into a blocking call with a local event loop, so other events
// still run while it waits. A 404 counts as sent just as a 200 does, for both carry a status code.
bool UninstallEngine::SendFeedback(const QUrl& url)
{
    // Reset first, so that an invalid URL does not leave the result of an earlier request
    // standing.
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
    // Limits the whole wait. The transfer time-out alone runs only while no bytes move, so a
    // server that answers in a trickle could outlast it.
    limit.start(m_FeedbackTimeoutMs);
    // A quit that comes before exec() is lost, so a reply that has already finished must not enter
    // the loop.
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

// FindInstallDirectory uses the answer as a filter and RunRemoval shows it to the user. The
// product name is checked because it becomes a path component: with "..", the data folder to
// delete would be the parent of the user's data home.
QString UninstallEngine::RefusalReason(const QString& installFolder) const
{
    const QString& product = m_Script.productName;
    if (product.trimmed().isEmpty() || product == QLatin1String(".") || product == QLatin1String("..") ||
        product.contains(QLatin1Char('/')))
        return QStringLiteral("Setup.dat names no product that could be removed. Nothing was removed.");
    if (!InstallFolderProblem(installFolder, m_Script.helpFileDirectory).isEmpty())
        return QStringLiteral("The folder ") +
               (installFolder.isEmpty() ? QStringLiteral("\"\"") : installFolder) +
               QStringLiteral(" is not a folder ") + product +
               QStringLiteral(" was installed to. Nothing was removed.");
    return QString();
}

// Without a hook each step goes ahead. RunRemoval asks before it changes anything, so a stop
// leaves the step in question undone.
bool UninstallEngine::Step()
{
    return !m_StepHook || m_StepHook();
}

namespace {

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The registry value that marks a removal under way: the folder it removes,
// then the folders above it the install made, one a line. It lives in the
// key that goes last, so a removal cut short is finished by the next run.
const QString kRemovalValue = QStringLiteral("RemovalStarted");

// A value of any kind in the key `keyPath` of HKEY_CURRENT_USER or below it,
// other than the close request.
bool HoldsSettings(const QString& keyPath)
{
    // Keys without values do not count, and a key whose values cannot be read counts as empty.
    // With "CloseNow" as the one value in the tree the answer is false.
    for (const QString& key : FullRegistry::CollectKeyTree(HKEY_CURRENT_USER, keyPath))
        for (const registry::RegValue& value : registry::RegistryStore::Current()
                                                   .Values(HKEY_CURRENT_USER, key)
                                                   .value_or(QList<registry::RegValue>()))
            if (value.name.compare(QLatin1String("CloseNow"), Qt::CaseInsensitive) != 0)
                return true;
    return false;
}

} // namespace

// Removes one file the install wrote, as itself: a link goes as a link, and
// nothing is removed through a folder below `base` that is a link.
void UninstallEngine::RemoveInstalledFile(const QString& base, const QString& path)
{
    // Leftovers of a copy that was cut short, named by the copy routine.
    const QFileInfo info(path);
    // Listing the folder would follow a link in its path, so links are ruled out before the search
    // for leftovers.
    if (!HasLinkBelow(base, info.path())) {
        // For "a.so" this matches names such as ".a.so.part-Xy12Zk", with exactly six characters
        // at the end. The leading dot is why Hidden is needed.
        for (const QFileInfo& part :
             QDir(info.path())
                 .entryInfoList({QLatin1Char('.') + info.fileName() + QStringLiteral(".part-??????")},
                                QDir::Files | QDir::Hidden | QDir::System)) {
            if (RemoveFileBelow(base, part.filePath()) == RemoveOutcome::Removed)
                Q_EMIT Logged(QStringLiteral("Removed ") + part.filePath());
        }
    }
    int error = 0;
    // A failure is logged and not passed on: one file that cannot be deleted does not keep the
    // removal from the rest.
    switch (RemoveFileBelow(base, path, &error)) {
    case RemoveOutcome::Removed:
        Q_EMIT Logged(QStringLiteral("Removed ") + path);
        break;
    case RemoveOutcome::InLink:
        Q_EMIT Logged(QStringLiteral("Kept ") + path + QStringLiteral(": it lies in a symbolic link."));
        break;
    case RemoveOutcome::Failed:
        Q_EMIT Logged(QStringLiteral("Could not remove ") + path + QStringLiteral(": ") + Reason(error));
        break;
    // Nothing is logged for a missing file; a resumed removal meets many that the earlier run
    // deleted.
    case RemoveOutcome::Missing:
    case RemoveOutcome::Kept:
        break;
    }
}

// Removes a folder the install made once it is empty; a link in its place
// stays, and so does the folder it leads to.
void UninstallEngine::RemoveInstalledFolder(const QString& base, const QString& path)
{
    // Looked up before the removal, while the entry is still there. It only explains a Kept
    // result: a link gets a line in the log, another kept folder none.
    struct stat entry {};
    const bool isLink = ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISLNK(entry.st_mode);
    int error = 0;
    switch (RemoveEmptyFolderBelow(base, path, &error)) {
    case RemoveOutcome::Removed:
        Q_EMIT Logged(QStringLiteral("Removed ") + path);
        break;
    case RemoveOutcome::Kept:
        if (isLink)
            Q_EMIT Logged(QStringLiteral("Kept ") + path + QStringLiteral(": it is a symbolic link."));
        break;
    case RemoveOutcome::Failed:
        Q_EMIT Logged(QStringLiteral("Could not remove ") + path + QStringLiteral(": ") + Reason(error));
        break;
    case RemoveOutcome::Missing:
    case RemoveOutcome::InLink:
        break;
    }
}

// The menu entry or desktop shortcut `path` was made for the program in
// `installFolder` (its target lies there).
static bool MadeFor(const QString& path, const QString& installFolder)
{
    // The first target line decides. A file that is missing or has no such line was not made for
    // the install.
    for (const auto& [key, value] : platform::ReadDesktopEntry(path))
        if (key == QLatin1String("X-Tarnwell-Target"))
            return LiesIn(installFolder, value);
    return false;
}

// Entries that start a program in some other folder are left out, so a second install of the same
// product does not lose its menu entries this way.
QStringList UninstallEngine::EntriesMadeFor(const QString& folder) const
{
    QStringList entries;
    for (const QString& entry : ProductEntries())
        if (MadeFor(entry, folder))
            entries << entry;
    return entries;
}

QString UninstallEngine::UserDataQuestion() const
{
    const QString& product = m_Script.productName;
    return QStringLiteral("Also delete your ") + product +
           QStringLiteral(
               " settings and the data it keeps for you (its browser's cookies, history and cache)?"
               "\n\nYour pictures are never deleted. Choose No to keep the settings for a later "
               "installation.");
}

// Looks at the same key and the same two folders that RunRemoval deletes when the user agrees, so
// the question and the deletion have to be changed together.
bool UninstallEngine::HasUserData() const
{
    const QString& product = m_Script.productName;
    if (!InstallEngine::IsPlainName(product))
        return false;
    if (HoldsSettings(ProductKey()))
        return true;
    for (const QString& base : {platform::DataHome(), platform::CacheHome()})
        if (QFileInfo(base + QLatin1Char('/') + product).isDir())
            return true;
    return false;
}

// Two flags steer the run: `haveLog`, the log is whole, and `resumed`, the registry marker names
// this folder. With either one, files and folders are deleted and the marker is renewed. With
// neither, a folder that exists leads to a refusal if anything names it as the install; otherwise
// the run just clears leftover entries and keys. Each Refused return comes before the first
// change.
UninstallEngine::RemovalResult UninstallEngine::RunRemoval(const QString& installDirectoryText)
{
    const QString folder = QDir::cleanPath(InstallEngine::InstallFolderFromText(installDirectoryText));
    const QString refusal = RefusalReason(folder);
    if (!refusal.isEmpty()) {
        platform::MsgBox(refusal);
        return RemovalResult::Refused;
    }
    const QString& product = m_Script.productName;
    const QString settingsKey = ProductSettingsKey(product);
    m_KeptFolders.clear();
    // The removal deletes what the install's log names and nothing else; a
    // folder without the log is not one this product was installed to.
    InstallRecord record(folder, product);
    record.Load();
    if (record.LoadState() == InstallRecord::State::Damaged) {
        platform::MsgBox(QStringLiteral("The uninstall log ") + record.Path() +
                         QStringLiteral(" is damaged, so Setup cannot tell which files it installed. Nothing "
                                        "was removed.\n\nTo remove ") +
                         product + QStringLiteral(", install it again into ") + folder +
                         QStringLiteral(" (this writes a new log), then remove it."));
        return RemovalResult::Refused;
    }
    const bool haveLog = record.LoadState() == InstallRecord::State::Whole;
    // The first line is the folder being removed, the rest are folders above it:
    // "/home/u/.local/opt/App", then "/home/u/.local/opt". Without the value, split still gives
    // one empty string, so first() has something to return.
    const QStringList marker =
        FullRegistry::GetRegValue(HKEY_LOCAL_MACHINE, settingsKey, kRemovalValue, QString())
            .split(QLatin1Char('\n'));
    // A removal of this folder began and deleted the log before it was cut short.
    const bool resumed = !marker.first().isEmpty() && QDir::cleanPath(marker.first()) == folder;
    // Read before the steps below rewrite or delete these values; here they only show whether
    // something names an install.
    const QString recorded = FullRegistry::GetRegValue(HKEY_LOCAL_MACHINE, settingsKey,
                                                       QStringLiteral("InstallDirectory"), QString());
    const QString uninstallString = FullRegistry::GetRegValue(HKEY_LOCAL_MACHINE, UninstallKey(),
                                                              QStringLiteral("UninstallString"), QString());
    const QStringList entries = EntriesMadeFor(folder);
    // Lets an lstat tell what stands at the folder's place, not where it leads.
    struct stat folderEntry {};
    // A link that leads nowhere also counts as there, which QFileInfo::exists would deny.
    const bool folderThere = ::lstat(QFile::encodeName(folder).constData(), &folderEntry) == 0;
    // A folder that is gone needs no log, since no files in it could be mistaken for the
    // product's; its entries and keys are still cleared.
    if (folderThere && !haveLog && !resumed) {
        if (!recorded.isEmpty() || !uninstallString.isEmpty() || !entries.isEmpty()) {
            platform::MsgBox(
                QStringLiteral("The folder ") + folder + QStringLiteral(" holds no uninstall log of ") +
                product +
                QStringLiteral(", so Setup cannot tell its files from others. Nothing was removed."));
            return RemovalResult::Refused;
        }
        // Nothing names this folder as an install: what is left of the
        // product is gone already (an earlier removal finished, and the
        // folder holds the user's own files), or it was never installed.
        Q_EMIT RemovingPageReached();
        Q_EMIT Logged(QStringLiteral("No installation of ") + product +
                      QStringLiteral(" was found: there is nothing left to remove."));
    } else {
        Q_EMIT RemovingPageReached();
    }
    platform::YieldToEventLoop();
    platform::YieldToEventLoop();

    // The folders above the install folder that the install made
    // (~/.local/opt, ...), remembered past the log.
    QStringList above = marker.mid(1);
    // Picks the logged folders that contain the install folder: for "/home/u/.local/opt/App" that
    // is "/home/u/.local/opt". Those inside it, such as "App/lib", get their turn further down.
    for (const QString& made : record.Folders())
        if (made != folder && LiesIn(made, folder))
            above << made;
    // The marker and the log can name the same folders when a run was stopped before it deleted
    // the log.
    above.removeDuplicates();
    above.removeAll(QString());
    if (haveLog || resumed) {
        if (!Step())
            return RemovalResult::Stopped;
        // Written before the first deletion. Once the log is gone, these two values are what makes
        // the next run recognise the folder and set `resumed`.
        FullRegistry::SetRegValue(HKEY_LOCAL_MACHINE, settingsKey, QStringLiteral("InstallDirectory"),
                                  folder);
        FullRegistry::SetRegValue(HKEY_LOCAL_MACHINE, settingsKey, kRemovalValue,
                                  (QStringList{folder} + above).join(QLatin1Char('\n')));
    }

    const QString programs = GetSpecialFolder(2);
    // Stays empty without a programs folder; joined regardless, it would be "/" and the product
    // name, a folder at the root.
    const QString menu = programs.isEmpty() ? QString() : programs + QLatin1Char('/') + product;
    const QString desktopShortcut =
        ShortcutFilePath(GetSpecialFolder(0) + QLatin1Char('/') + product + QStringLiteral(".lnk"));
    // The menu entries and the desktop shortcut are named after the product;
    // when the log is gone with its folder, those made for this install go.
    QStringList files = record.Files();
    // The log may name the same entries, so duplicates are dropped next. With the log gone, this
    // list is all that is left to delete.
    files << entries;
    files.removeDuplicates();
    files.removeAll(record.Path()); // last of all the files: it tells a new run what to finish

    // Chooses the base below which the file may be deleted: the install folder, the programs
    // folder for files directly in it, the product's menu folder, or the desktop for the one
    // shortcut. A path in the log that fits none of them, say "/usr/bin/tool", is kept and logged.
    const auto removeFile = [&](const QString& file) {
        if (LiesIn(folder, file))
            RemoveInstalledFile(folder, file);
        else if (!programs.isEmpty() && LiesIn(programs, file) && QFileInfo(file).path() == programs)
            RemoveInstalledFile(programs, file);
        else if (!menu.isEmpty() && LiesIn(menu, file))
            RemoveInstalledFile(menu, file);
        else if (file == desktopShortcut)
            RemoveInstalledFile(QFileInfo(file).path(), file);
        else
            Q_EMIT Logged(QStringLiteral("Kept ") + file +
                          QStringLiteral(": it lies outside the install folder."));
    };
    for (const QString& file : files) {
        if (!Step())
            return RemovalResult::Stopped;
        removeFile(file);
    }
    // A start at log-in left by the program points at it; it goes with it.
    const QString autostart =
        platform::ConfigHome() + QStringLiteral("/autostart/") + product + QStringLiteral(".desktop");
    // The first word of Exec is the program: "/opt/App/app --hidden" lies in "/opt/App", so the
    // entry goes. value(0) gives "" for an empty command instead of failing.
    for (const auto& [key, value] : platform::ReadDesktopEntry(autostart)) {
        if (key == QLatin1String("Exec") && LiesIn(folder, platform::SplitDesktopExec(value).value(0))) {
            if (!Step())
                return RemovalResult::Stopped;
            RemoveInstalledFile(QFileInfo(autostart).path(), autostart);
            break;
        }
    }

    // The folders inside the install folder, deepest first, so a folder is
    // empty when its turn comes; the install folder itself holds the log.
    QStringList folders;
    for (const QString& made : record.Folders())
        if (LiesIn(folder, made) && made != folder)
            folders << made;
    // The menu folder is listed only when something showed that there was an install, and like the
    // others it goes only if it is empty.
    if (!menu.isEmpty() && (haveLog || resumed || !entries.isEmpty()))
        folders << menu;
    folders.removeDuplicates();
    // A path is longer than that of any folder above it, so length is enough: "/opt/App/lib/x" (14
    // characters) comes before "/opt/App/lib" (12). Folders side by side may come in any order.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& made : folders) {
        if (!Step())
            return RemovalResult::Stopped;
        // The menu folder goes as an entry of the programs folder, which itself stays.
        if (LiesIn(folder, made))
            RemoveInstalledFolder(folder, made);
        else if (LiesIn(menu, made))
            RemoveInstalledFolder(programs, made);
    }

    if (!Step())
        return RemovalResult::Stopped;
    // Comes after the files, because until then UninstallString can still lead
    // FindInstallDirectory to the folder. One step covers the values and the key.
    for (const char* value : {"DisplayName", "DisplayIcon", "Inno Setup: App Path", "Inno Setup: Icon Group",
                              "Inno Setup: Setup Version", "Inno Setup: User", "UninstallString"})
        FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, UninstallKey(), QString::fromLatin1(value));
    FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, UninstallKey(), QString());

    if (!Step())
        return RemovalResult::Stopped;
    // Deletes the user's whole product key, the close request included, and both data trees with
    // all they hold. No log limits this part, so it rests on the name check in RefusalReason.
    if (m_RemoveUserData) {
        FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, ProductKey(), QString());
        for (const QString& base : {platform::DataHome(), platform::CacheHome()}) {
            if (!Step())
                return RemovalResult::Stopped;
            int error = 0;
            const QString data = base + QLatin1Char('/') + product;
            const RemoveOutcome outcome = RemoveTreeBelow(base, data, &error);
            if (outcome == RemoveOutcome::Removed)
                Q_EMIT Logged(QStringLiteral("Removed ") + data);
            else if (outcome == RemoveOutcome::Failed)
                Q_EMIT Logged(QStringLiteral("Could not remove ") + data + QStringLiteral(": ") +
                              Reason(error));
        }
    } else {
        // The settings stay; only the request to close, written by this
        // removal, goes, and with it a key that holds nothing else.
        FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, CloseRequestKey(), QStringLiteral("CloseNow"));
        // Asked after the close request is deleted; any other value below the key, in "Settings"
        // or elsewhere, keeps it.
        if (!HoldsSettings(ProductKey()))
            FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, ProductKey(), QString());
    }

    if (haveLog || resumed) {
        if (!Step())
            return RemovalResult::Stopped;
        // The log has to go before the folder can be empty. A run stopped between the two finds no
        // log but still the marker, and carries on as resumed.
        RemoveInstalledFile(folder, record.Path());
        if (!Step())
            return RemovalResult::Stopped;
        RemoveInstalledFolder(QFileInfo(folder).path(), folder);
        // Longest first again, since a folder such as "/home/u/.local" can only be empty once its
        // "opt" is gone.
        std::sort(above.begin(), above.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& made : above) {
            if (!Step())
                return RemovalResult::Stopped;
            RemoveInstalledFolder(QFileInfo(made).path(), made);
        }
    }
    struct stat left {};
    // Looks again, as `folderThere` dates from before the deletions. A folder that had neither log
    // nor marker is not reported, since nothing in it was touched.
    if (::lstat(QFile::encodeName(folder).constData(), &left) == 0 && (haveLog || resumed)) {
        m_KeptFolders << folder;
        Q_EMIT Logged(KeptNote());
    }

    // Last: the key that records the install and the removal under way.
    if (!Step())
        return RemovalResult::Stopped;
    // Until this line a new run still finds the marker, so any step added to the removal belongs
    // above it.
    FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, ProductKey(), QString());
    Q_EMIT Logged(QStringLiteral("The removal of ") + product + QStringLiteral(" is complete."));
    Q_EMIT DonePageReached();
    return RemovalResult::Removed;
}

QString UninstallEngine::StillRunningMessage(const QString& product)
{
    return product + QStringLiteral(" is still running. Please close it first.");
}

// Joins the sentences with line breaks between them and none at the end; an empty list gives "".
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
