#include "InstallEngine.h"

#include "InstallRecord.h"
#include "LibraryCheck.h"
#include "SetupLock.h"
#include "UninstallLog.h"
#include "platform/Desktop.h"
#include "platform/DesktopEntry.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"
#include "registry/VbNumber.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace setup {

using platform::PromptAnswer;
using platform::PromptButtons;

namespace {

// Values under this key are named by a file's full path and hold its use count as decimal text.
const QString kSharedDllsKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");

// The key of the product's uninstall entry: "Tool" gives a key ending in "\Uninstall\Tool_is1".
// The product name goes in unchanged, so a backslash in it would add a key level;
// CheckProductNames refuses such names beforehand.
QString UninstallKey(const QString& product)
{
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + product +
           QStringLiteral("_is1");
}

// Matches the short hive names exactly and in upper case. Anything else, "hklm" or
// "HKEY_LOCAL_MACHINE" included, gives 0, which WriteRegistryAdditions takes as "skip this
// addition".
std::uint32_t HiveByName(const QString& name)
{
    if (name == QLatin1String("HKLM"))
        return FullRegistry::HKEY_LOCAL_MACHINE;
    if (name == QLatin1String("HKCR"))
        return FullRegistry::HKEY_CLASSES_ROOT;
    if (name == QLatin1String("HKCU"))
        return FullRegistry::HKEY_CURRENT_USER;
    if (name == QLatin1String("HKCC"))
        return FullRegistry::HKEY_CURRENT_CONFIG;
    if (name == QLatin1String("HKU"))
        return FullRegistry::HKEY_USERS;
    return 0;
}

// A 16-bit integer, rounded half to even as the progress range is.
int ToInt16(double value)
{
    // With the default rounding mode 12.5 becomes 12 and 13.5 becomes 14. The clamp comes before
    // the conversion, so a large value ends at the limit instead of overflowing.
    return int(std::clamp(std::nearbyint(value), -32768.0, 32767.0));
}

// A file name from the script must stay inside the folder it is taken from
// and installed to: no absolute path, no ".." step.
bool StaysInside(const QString& relative)
{
    if (QDir::isAbsolutePath(relative))
        return false;
    // Whole parts are compared, so "docs/../a.txt" is refused while "notes..txt" passes. An empty
    // name passes too; PreCheck stops on that one.
    for (const QString& part : relative.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

} // namespace

InstallEngine::InstallEngine(SetupScript script, QString setupFolder, QString setupProgram, QObject* parent)
    : QObject(parent), m_Script(std::move(script)), m_SetupFolder(std::move(setupFolder)),
      m_SetupProgram(std::move(setupProgram))
{
    // Staged adds its own slash, so trailing ones are dropped here. The size test keeps "/" from
    // becoming an empty path.
    while (m_SetupFolder.size() > 1 && m_SetupFolder.endsWith(QLatin1Char('/')))
        m_SetupFolder.chop(1);
}

// Turns the typed text into the folder path that the pass works with. The result has no trailing
// slash in the usual case, because callers append "/name" to it.
QString InstallEngine::InstallFolderFromText(const QString& text)
{
    QString folder = text;
    // Only the user's own home is expanded: "~/apps/" becomes the home path plus "/apps/", and the
    // slash at the end goes next. A text like "~other" stays as it is and later fails the absolute
    // path test.
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder = QDir::homePath() + folder.mid(1);
    // A lone "/" becomes empty here, which RunInstallPass then refuses as not absolute.
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // A text that came through a fixed-size buffer may end in NULs.
    while (folder.endsWith(QChar(0)))
        folder.chop(1);
    return folder;
}

QString InstallEngine::MissingFileMessage(const QString& fileName, const QString& webAddress)
{
    return QStringLiteral("Cannot find ") + fileName +
           QStringLiteral(".\n\nPlease download the newest version from ") + webAddress +
           QStringLiteral(", or run the Setup that came with it.");
}

// The product name is used as a folder name, so this is meaningful only for a name that passed
// CheckProductNames.
QString InstallEngine::StartMenuFolder() const
{
    return GetSpecialFolder(2) + QLatin1Char('/') + m_Script.productName;
}

QString InstallEngine::Staged(const QString& fileName) const
{
    return m_SetupFolder + QLatin1Char('/') + fileName;
}

void InstallEngine::SetFileProgress(int value, int maximum)
{
    Q_EMIT FileProgressChanged(value, maximum);
}

// Called by CopyFileWithProgress during a file and by RunInstallPass between files. The value is
// kept because InstallOne takes it as the starting point of the next file's share.
void InstallEngine::SetTotalProgress(int value)
{
    m_TotalProgress = value;
    Q_EMIT TotalProgressChanged(value);
}

void InstallEngine::SetFileLabel(const QString& fileName, const QString& folder)
{
    const QString text = QStringLiteral("Copying file:  ") + fileName + QStringLiteral(" to ") + folder;
    Q_EMIT FileLabelChanged(text);
    Q_EMIT Logged(text);
}

void InstallEngine::SetTotalLabel(int done, int of)
{
    Q_EMIT TotalLabelChanged(QStringLiteral("Total Progress %1 of %2").arg(done).arg(of));
}

// Runs before anything is created, since listed names are joined to both the setup folder and the
// destination folders without further cleaning.
bool InstallEngine::CheckListedNames()
{
    for (const SetupFileEntry& entry : m_Script.files) {
        if (!StaysInside(entry.fileName)) {
            platform::MsgBox(QStringLiteral("The file name ") + entry.fileName +
                             QStringLiteral(" in Setup.dat leads outside the setup folder."));
            return false;
        }
    }
    // The help directory is appended straight to the install folder and so begins with a slash, as
    // in "/help". That first character is removed, or the test would take it for an absolute path;
    // "//help" still fails, as "/help" remains.
    if (!StaysInside(m_Script.helpFileDirectory.mid(1))) {
        platform::MsgBox(QStringLiteral("The help file directory ") + m_Script.helpFileDirectory +
                         QStringLiteral(" in Setup.dat leads outside the install folder."));
        return false;
    }
    return true;
}

bool InstallEngine::PreCheck(double* totalBytes)
{
    *totalBytes = 0;
    for (const SetupFileEntry& entry : m_Script.files) {
        const QFileInfo staged(Staged(entry.fileName));
        if (entry.fileName.isEmpty() || !staged.isFile()) {
            platform::MsgBox(MissingFileMessage(entry.fileName, m_Script.makerWebAddress));
            return false;
        }
        // A staged file reached through a link is someone else's file: it
        // would be copied, and then deleted as the staged original.
        if (HasLinkBelow(m_SetupFolder, staged.filePath())) {
            platform::MsgBox(QStringLiteral("The staged file ") + entry.fileName +
                             QStringLiteral(" is a symbolic link or lies in one. Setup does not install it. "
                                            "Nothing was installed."));
            return false;
        }
        *totalBytes += double(staged.size());
    }
    *totalBytes += double(QFileInfo(Staged(m_SetupProgram)).size());
    *totalBytes += double(QFileInfo(Staged(SetupScriptText::FileName)).size());
    // The programs must be able to start once installed: the libraries they
    // need are there, or come with them.
    QStringList bundled;
    for (const SetupFileEntry& entry : m_Script.files)
        bundled << QFileInfo(entry.fileName).fileName();
    QStringList missing;
    for (const SetupFileEntry& entry : m_Script.files) {
        const QString kind = entry.kind.toUpper();
        if (kind != QLatin1String("LOCAL") && kind != QLatin1String("SYSTEM"))
            continue;
        for (const QString& library : NeededLibraries(Staged(entry.fileName)))
            if (!bundled.contains(library) && !missing.contains(library) && !LibraryPresent(library))
                missing << library;
    }
    if (!missing.isEmpty()) {
        platform::MsgBox(MissingLibrariesMessage(m_Script.productName, missing));
        return false;
    }
    return true;
}

bool InstallEngine::InstallOne(const QString& source, const QString& destination, double size,
                               CopyResult* result)
{
    const int start = m_TotalProgress;
    const int end = m_TotalBytes > 0 ? ToInt16(start + 100.0 * (size / m_TotalBytes)) : start;
    // Folders along a listed name ("docs/a.txt"), and the system folder, may
    // not exist yet.
    CreateFolderPath(QFileInfo(destination).path());
    // What a copy killed part-way left beside the file goes first.
    if (RemoveCopyLeftovers(destination) > 0)
        Q_EMIT Logged(QStringLiteral("Removed what an interrupted copy left beside ") + destination);
    QString failure;
    *result = CopyFileWithProgress(source, destination, start, end, this, &failure);
    if (*result == CopyResult::Deferred)
        Q_EMIT Logged(destination + QStringLiteral(" is in use; it is replaced when it is next started."));
    if (*result != CopyResult::Failed)
        return true;
    // A file that is not in place leaves a product that cannot work; going on
    // would report it installed.
    platform::MsgBox(QStringLiteral("Could not copy ") + source + QStringLiteral(" to ") + destination +
                     (failure.isEmpty() ? QString() : QStringLiteral(": ") + failure) +
                     QStringLiteral(".\n\nThe installation is not complete."));
    return false;
}

void InstallEngine::RegisterComponent(const QString& path)
{
    // There is no component registry to hand the file to; the command that
    // would run is recorded, with its path quoted.
    Q_EMIT Logged(m_Script.systemFolder + QStringLiteral("regsvr32 /s \"") + path +
                  QStringLiteral("\" (no component registration on this system)"));
}

// Adds one to the use count kept for a file in the system folder: "2" becomes "3". The pass calls
// this for each SYSTEM entry that InstallOne accepted, also when the file was identical or
// deferred.
void InstallEngine::RaiseSharedUseCount(const QString& path)
{
    const QString count =
        FullRegistry::GetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSharedDllsKey, path, QString());
    // The count is handled as a double and written with format 'f' and no decimals. The default
    // format would turn 1000000 into "1e+06".
    const double raised = VbNumber::Val(count) + 1;
    FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSharedDllsKey, path,
                              QString::number(raised, 'f', 0), true);
}

void InstallEngine::WriteRegistryAdditions()
{
    for (const SetupRegistryAddition& addition : m_Script.registryAdditions) {
        const std::uint32_t hive = HiveByName(addition.hive);
        // An addition with an unknown hive name is passed over without a message, and the others
        // are still written.
        if (hive != 0)
            FullRegistry::SetRegValue(hive, addition.keyPath, addition.valueName, addition.data);
    }
}

// Makes the entry that starts the program, for both the menu and the desktop. The program path
// doubles as the icon location, so MakeShortcut looks for a picture beside it: for "Tool" that is
// "Tool.svg", then "Tool.png".
bool InstallEngine::MakeProgramShortcut(const QString& shortcutPath)
{
    const QString program = m_InstallFolder + QLatin1Char('/') + m_Script.exeName;
    return MakeShortcut(shortcutPath, m_Script.productDescription, program, QString(), m_InstallFolder,
                        QString(), program, 1, m_Script.menuCategories);
}

// A name that becomes one file or folder name: not empty, no separator,
// not "." or "..".
bool InstallEngine::CheckProductNames()
{
    const std::pair<const char*, QString> names[] = {{"product name", m_Script.productName},
                                                     {"EXE NAME", m_Script.exeName},
                                                     {"DESKTOP ENTRY ID", m_Script.desktopEntryId}};
    for (const auto& [what, name] : names) {
        if (IsPlainName(name))
            continue;
        platform::MsgBox(
            QStringLiteral("The %1 \"%2\" in Setup.dat cannot be used as a file name. Nothing was "
                           "installed.")
                .arg(QString::fromLatin1(what), name));
        return false;
    }
    return true;
}

bool InstallEngine::IsPlainName(const QString& name)
{
    // The backslash is refused although it is an ordinary character in file names here, because
    // the product name also becomes part of registry key paths.
    return !name.trimmed().isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// Creates `path` with the folders along it; those that did not exist before
// are noted for the uninstall log.
bool InstallEngine::CreateFolderNoted(const QString& path)
{
    // The missing folders must be gathered before CreateFolderPath runs, as afterwards they can't
    // be told from those that were there already.
    QStringList missing;
    // Walks upwards to the first folder that exists. For "/opt/a/b" with only "/opt" present, the
    // list becomes "/opt/a", "/opt/a/b", outermost first.
    for (QString part = QDir::cleanPath(path); !part.isEmpty() && !QFileInfo::exists(part);
         part = QFileInfo(part).path()) {
        missing.prepend(part);
        // A path that is its own parent, such as "/", would keep the loop going forever.
        if (QFileInfo(part).path() == part)
            break;
    }
    const bool created = CreateFolderPath(path);
    // Runs even when creation failed half-way, so the folders that did get made are still noted.
    // The isDir test leaves out the rest.
    for (const QString& folder : missing)
        if (QFileInfo(folder).isDir())
            m_CreatedFolders << folder;
    return created;
}

// Maps an entry's kind, in upper or lower case, to its full target path. An unknown kind gives an
// empty string, which callers must test before using the path. BaseOf and the copy loop in
// RunInstallPass switch on the same kinds, so a new kind has to be added in all three.
QString InstallEngine::DestinationOf(const SetupFileEntry& entry) const
{
    const QString kind = entry.kind.toUpper();
    // No slash is added here, so the script's system folder has to end with one. The install
    // folder has none, and the branches below add it.
    if (kind == QLatin1String("SYSTEM"))
        return m_Script.systemFolder + entry.fileName;
    if (kind == QLatin1String("LOCAL"))
        return m_InstallFolder + QLatin1Char('/') + entry.fileName;
    if (kind == QLatin1String("LOCALHELP"))
        return m_InstallFolder + m_Script.helpFileDirectory + QLatin1Char('/') + entry.fileName;
    if (kind == QLatin1String("START"))
        return StartMenuFolder() + QLatin1Char('/') + entry.fileName;
    return QString();
}

// The folder a destination is installed below; links above it are the
// user's choice, links below it are refused.
QString InstallEngine::BaseOf(const SetupFileEntry& entry) const
{
    const QString kind = entry.kind.toUpper();
    if (kind == QLatin1String("SYSTEM"))
        return m_Script.systemFolder;
    if (kind == QLatin1String("START"))
        return StartMenuFolder();
    // LOCAL and LOCALHELP share this base, so a link in place of the help folder counts as lying
    // below it and is refused.
    return m_InstallFolder;
}

// No listed file is installed through a folder that is a symbolic link: its
// bytes would land wherever the link points.
bool InstallEngine::CheckDestinations()
{
    for (const SetupFileEntry& entry : m_Script.files) {
        const QString destination = DestinationOf(entry);
        if (destination.isEmpty())
            continue;
        // Only the folder is tested. A link in the place of the file itself does no harm, since
        // CopyFileWithProgress renames the new file over it instead of writing through it.
        const QString folder = QFileInfo(destination).path();
        if (HasLinkBelow(BaseOf(entry), folder)) {
            platform::MsgBox(
                QStringLiteral("The folder ") + folder +
                QStringLiteral(" is a symbolic link or lies in one. Setup does not install through "
                               "links. Nothing was installed."));
            return false;
        }
    }
    return true;
}

// The uninstall log: every file this pass may write, and every folder it
// made, merged with what an earlier install of the product recorded there.
// Written before the first file is copied, so even a pass that stops
// part-way can be removed again.
bool InstallEngine::WriteInstallRecord()
{
    InstallRecord record(m_InstallFolder, m_Script.productName);
    InstallRecord earlier(m_InstallFolder, m_Script.productName);
    if (earlier.Load())
        record.Merge(earlier);
    for (const QString& folder : m_CreatedFolders)
        record.AddFolder(folder);
    for (const SetupFileEntry& entry : m_Script.files) {
        const QString kind = entry.kind.toUpper();
        // Shared files in the system folder outlive the product.
        if (kind != QLatin1String("SYSTEM") && !DestinationOf(entry).isEmpty())
            record.AddFile(DestinationOf(entry));
        // The folders the script's own layout puts inside the install folder
        // are the product's, made now or by an install whose log is lost.
        for (QString inner = QFileInfo(DestinationOf(entry)).path();
             kind != QLatin1String("SYSTEM") && LiesIn(m_InstallFolder, inner) && inner != m_InstallFolder;
             inner = QFileInfo(inner).path())
            record.AddFolder(inner);
    }
    record.AddFile(m_InstallFolder + QLatin1Char('/') + m_SetupProgram);
    record.AddFile(m_InstallFolder + QLatin1Char('/') + SetupScriptText::FileName);
    for (const QString& shortcut : MenuEntries())
        record.AddFile(shortcut);
    record.AddFile(record.Path());
    if (record.Save())
        return true;
    platform::MsgBox(QStringLiteral("Could not write the uninstall log ") + record.Path() +
                     QStringLiteral(". Nothing was installed."));
    return false;
}

QStringList InstallEngine::MenuEntries() const
{
    return {ApplicationEntry()};
}

QString InstallEngine::ApplicationEntry() const
{
    return GetSpecialFolder(2) + QLatin1Char('/') + m_Script.desktopEntryId + QStringLiteral(".desktop");
}

QList<QPair<QString, QString>> InstallEngine::EntryKeys() const
{
    return {{QStringLiteral("StartupNotify"), QStringLiteral("true")},
            {QStringLiteral("StartupWMClass"), platform::DesktopStringValue(m_Script.windowClass)}};
}

InstallEngine::PassResult InstallEngine::RunInstallPass(const QString& installDirectoryText)
{
    const QString folder = InstallFolderFromText(installDirectoryText);
    m_InstallFolder = folder;
    m_TotalProgress = 0;
    m_CreatedFolders.clear();
    m_Recorded = true;
    m_RecordProblem.clear();
    m_OldCopyRuns = false;
    ResetRestartNeeded();
    const QString helpFolder = folder + m_Script.helpFileDirectory;
    const QString& product = m_Script.productName;

    // Names that could not be removed again, or that lead elsewhere, stop
    // the pass before anything is written.
    if (!CheckProductNames() || !CheckListedNames())
        return PassResult::ProgramEnds;
    if (!QDir::isAbsolutePath(folder)) {
        platform::MsgBox(InstallText::NoDrive);
        return PassResult::BackToLocation;
    }
    // A folder the removal would refuse is refused now, not after the
    // install: it could never be removed again.
    QString problem = InstallFolderProblem(folder, m_Script.helpFileDirectory);
    if (problem.isEmpty()) {
        InstallRecord other(folder, product);
        other.Load();
        if (other.LoadState() == InstallRecord::State::OtherProduct)
            problem = QStringLiteral("it holds the uninstall log of another product");
    }
    if (!problem.isEmpty()) {
        platform::MsgBox(QStringLiteral("Setup cannot install ") + product + QStringLiteral(" into ") +
                         folder + QStringLiteral(": ") + problem + QStringLiteral(", so removing ") +
                         product +
                         QStringLiteral(" later could not delete it safely. Please choose another folder."));
        return PassResult::BackToLocation;
    }
    // Installing into the setup folder would copy each file onto itself.
    if (platform::SameFolder(folder, m_SetupFolder)) {
        platform::MsgBox(QStringLiteral("Setup cannot install into the folder it runs from. Please choose "
                                        "another folder."));
        return PassResult::BackToLocation;
    }
    if (!QFileInfo::exists(folder)) {
        const PromptAnswer answer =
            platform::Prompt().Message(QStringLiteral("The Folder ") + folder +
                                           QStringLiteral(" does not exist. Would you like to create it?"),
                                       PromptButtons::YesNo, InstallText::CreateTitle);
        if (answer != PromptAnswer::Yes)
            return PassResult::BackToLocation;
        if (!CreateFolderNoted(helpFolder)) {
            platform::MsgBox(QStringLiteral("The folder ") + folder +
                                 QStringLiteral(" cannot be created. Please choose another folder."),
                             InstallText::DriveProblemTitle);
            return PassResult::BackToLocation;
        }
    }
    if (!HasLinkBelow(folder, helpFolder) && !QFileInfo::exists(helpFolder))
        CreateFolderNoted(helpFolder);

    Q_EMIT CopyPageReached();

    // The applications folder belongs to the desktop; the product's own
    // folder in it, made only for listed "START" files, is noted.
    const QString startMenu = StartMenuFolder();
    const bool anyStartFile =
        std::any_of(m_Script.files.cbegin(), m_Script.files.cend(),
                    [](const SetupFileEntry& e) { return e.kind.toUpper() == QLatin1String("START"); });
    const QString menuFolder = anyStartFile ? startMenu : GetSpecialFolder(2);
    const bool menuExisted = QFileInfo(menuFolder).isDir();
    if (!CreateFolderPath(menuFolder))
        platform::MsgBox(InstallText::NoStartMenuFolder);
    else if (!menuExisted && anyStartFile)
        m_CreatedFolders << startMenu;

    if (!PreCheck(&m_TotalBytes) || !CheckDestinations())
        return PassResult::ProgramEnds;
    // The folders along listed names ("docs/a.txt") are made, and noted,
    // before the log is written.
    for (const SetupFileEntry& entry : m_Script.files) {
        const QString destination = DestinationOf(entry);
        if (!destination.isEmpty() && entry.kind.toUpper() != QLatin1String("SYSTEM"))
            CreateFolderNoted(QFileInfo(destination).path());
    }
    if (!WriteInstallRecord())
        return PassResult::ProgramEnds;
    // An old copy that runs on would keep running the old program, and the
    // finish page's start would only bring it to the front.
    CloseRunningProduct();

    // The staged files are removed only once the whole pass has succeeded:
    // a pass that fails part-way can be run again from the same folder.
    QStringList installedStaged;
    const qsizetype n = m_Script.files.size();
    double bytesDone = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const SetupFileEntry& entry = m_Script.files[i];
        const QString staged = Staged(entry.fileName);
        const double size = double(QFileInfo(staged).size());
        bytesDone += size;
        CopyResult result = CopyResult::Copied;
        const QString kind = entry.kind.toUpper();
        const QString destination = DestinationOf(entry);
        bool ok = true;
        if (kind == QLatin1String("SYSTEM")) {
            SetFileLabel(entry.fileName, m_Script.systemFolder);
            ok = InstallOne(staged, destination, size, &result);
            if (ok) {
                RegisterComponent(destination);
                RaiseSharedUseCount(destination);
            }
        } else if (kind == QLatin1String("LOCAL")) {
            SetFileLabel(entry.fileName, folder);
            ok = InstallOne(staged, destination, size, &result);
            if (ok && entry.fileName.right(3).toUpper() == QLatin1String("DLL"))
                RegisterComponent(destination);
        } else if (kind == QLatin1String("LOCALHELP")) {
            SetFileLabel(entry.fileName, helpFolder);
            ok = InstallOne(staged, destination, size, &result);
        } else if (kind == QLatin1String("START")) {
            SetFileLabel(entry.fileName, startMenu);
            ok = InstallOne(staged, destination, size, &result);
        }
        if (!ok)
            return PassResult::ProgramEnds;
        if (result != CopyResult::Deferred)
            installedStaged << staged;
        SetTotalLabel(int(i), int(n + 1));
        SetTotalProgress(m_TotalBytes > 0 ? int(bytesDone / m_TotalBytes * 100) : 100);
        platform::YieldToEventLoop();
    }

    // Setup and its script go beside the product, as its uninstaller; the
    // staged copies stay. Each replaces the old one whole.
    CopyResult result = CopyResult::Copied;
    SetFileLabel(m_SetupProgram, folder);
    bytesDone += double(QFileInfo(Staged(m_SetupProgram)).size());
    if (!InstallOne(Staged(m_SetupProgram), folder + QLatin1Char('/') + m_SetupProgram,
                    double(QFileInfo(Staged(m_SetupProgram)).size()), &result))
        return PassResult::ProgramEnds;
    SetTotalLabel(int(n), int(n + 1));

    SetFileLabel(SetupScriptText::FileName, folder);
    bytesDone += double(QFileInfo(Staged(SetupScriptText::FileName)).size());
    if (!InstallOne(Staged(SetupScriptText::FileName), folder + QLatin1Char('/') + SetupScriptText::FileName,
                    double(QFileInfo(Staged(SetupScriptText::FileName)).size()), &result))
        return PassResult::ProgramEnds;
    SetTotalLabel(int(n + 1), int(n + 1));
    SetTotalProgress(m_TotalBytes > 0 ? int(std::nearbyint(bytesDone / m_TotalBytes * 100)) : 100);

    const QString settingsKey = ProductSettingsKey(product);
    // The date of this installation, for the removal's feedback; a script's
    // own "InstallDate" addition, written next, takes its place.
    FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, settingsKey, QStringLiteral("InstallDate"),
                              QDate::currentDate().toString(QStringLiteral("MM/dd/yy")));
    WriteRegistryAdditions();

    const QString uninstallInfo = FullRegistry::GetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, settingsKey,
                                                            QStringLiteral("UninstallInfo"), QString());
    m_RecordProblem.clear();
    if (!FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, settingsKey,
                                   QStringLiteral("InstallDirectory"), folder))
        m_RecordProblem = FullRegistry::StoreProblem();
    if (!uninstallInfo.isEmpty()) {
        const InstalledFolders folders{m_Script.systemFolder, folder + QLatin1Char('/'),
                                       helpFolder + QLatin1Char('/'), startMenu + QLatin1Char('/')};
        FixUninstallLogs(uninstallInfo, m_Script.files, folders);
    }

    const QString setupProgram = folder + QLatin1Char('/') + m_SetupProgram;
    // One application entry in the menu, under the product's reverse-domain
    // id; its help and its removal are actions of it.
    if (!MakeApplicationEntry(ApplicationEntry(), product, m_Script.productDescription,
                              folder + QLatin1Char('/') + m_Script.exeName, folder,
                              folder + QLatin1Char('/') + m_Script.exeName, m_Script.menuCategories,
                              EntryKeys(),
                              {{QStringLiteral("help"), product + QStringLiteral(" Help"),
                                folder + QLatin1Char('/') + m_Script.helpFileName, QString()},
                               {QStringLiteral("uninstall"), QStringLiteral("Uninstall ") + product,
                                setupProgram, QStringLiteral("/Uninstall")}}))
        platform::MsgBox(InstallText::NoShortcut);

    if (!FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, UninstallKey(product),
                                   QStringLiteral("UninstallString"),
                                   QLatin1Char('"') + setupProgram + QStringLiteral("\" /Uninstall")) &&
        m_RecordProblem.isEmpty())
        m_RecordProblem = FullRegistry::StoreProblem();
    if (!m_RecordProblem.isEmpty() || !m_Recorded) {
        if (m_RecordProblem.isEmpty())
            m_RecordProblem = QStringLiteral("the settings store could not be written");
        m_Recorded = false;
    }

    for (const QString& staged : installedStaged)
        DeleteFileQuietly(staged);
    PrepareFinishPage();
    return PassResult::Installed;
}

void InstallEngine::CloseRunningProduct()
{
    m_OldCopyRuns = false;
    const QString& product = m_Script.productName;
    if (!SetupLock::ProductRunning(product))
        return;
    const QString key = QStringLiteral("Software\\Tarnwell\\") + product + QStringLiteral("\\Settings");
    FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, key, QStringLiteral("CloseNow"),
                              QStringLiteral("True"));
    Q_EMIT Logged(QStringLiteral("Asked the running ") + product + QStringLiteral(" to close."));
    QElapsedTimer clock;
    clock.start();
    while (SetupLock::ProductRunning(product)) {
        if (clock.elapsed() >= m_CloseWaitMs) {
            // Not left standing: the old copy would end itself at some
            // later moment, in the middle of the user's work.
            FullRegistry::DeleteRegEntry(FullRegistry::HKEY_CURRENT_USER, key, QStringLiteral("CloseNow"));
            m_OldCopyRuns = true;
            Q_EMIT Logged(product +
                          QStringLiteral(" is still running; the new version starts once it is closed."));
            return;
        }
        platform::YieldToEventLoop();
        QThread::msleep(20);
    }
}

void InstallEngine::PrepareFinishPage()
{
    const QString& product = m_Script.productName;
    m_Finish = FinishPageState();
    m_Finish.label1 = QStringLiteral("Thank you for your support,\nTarnwell");
    if (!m_Recorded) {
        // The files are in place, but nothing but the log beside them tells
        // that they are: no "complete" then.
        m_Finish.label0 =
            QStringLiteral("The installation of ") + product + QStringLiteral(" is not complete.");
        m_Finish.note =
            QStringLiteral("Its files are in place, but it could not be recorded in the settings store. To "
                           "remove ") +
            product + QStringLiteral(" later, run ") + m_InstallFolder + QLatin1Char('/') + m_SetupProgram +
            QStringLiteral(" /Uninstall.");
        Q_EMIT Logged(QStringLiteral("The installation could not be recorded: ") + m_RecordProblem);
        if (RestartNeeded()) {
            m_Finish.check0Visible = false;
            m_Finish.check1Visible = false;
        }
    } else if (RestartNeeded()) {
        m_Finish.label0 = InstallText::RestartNeeded;
        m_Finish.check0Visible = false;
        m_Finish.check1Visible = false;
    } else if (m_OldCopyRuns) {
        // Starting it now would only bring the old copy to the front.
        m_Finish.label0 = QStringLiteral("The installation of ") + product + QStringLiteral(" is complete.");
        m_Finish.note =
            product +
            QStringLiteral(" is still running: the new version starts once you close it and start it "
                           "again.");
        m_Finish.check0Visible = false;
    } else {
        m_Finish.label0 = QStringLiteral("The installation of ") + product + QStringLiteral(" is complete.");
    }
    m_Finish.check0Caption = QStringLiteral("&Start ") + product + QStringLiteral(" now.");
    m_Finish.check1Caption = QStringLiteral("Show ") + product + QStringLiteral(" &Help now.");
    Q_EMIT FinishPagePrepared();
}

// Each wish counts only if its check box is visible. After a deferred copy, `startProgram` and
// `showHelp` therefore have no effect even when true.
void InstallEngine::RunFinishActions(bool startProgram, bool showHelp, bool createDesktopIcon)
{
    if (startProgram && m_Finish.check0Visible)
        platform::StartProgram(m_InstallFolder + QLatin1Char('/') + m_Script.exeName, {}, m_InstallFolder);
    if (showHelp && m_Finish.check1Visible)
        platform::Desktop().Open(m_InstallFolder + QLatin1Char('/') + m_Script.helpFileName);
    if (createDesktopIcon && m_Finish.check2Visible) {
        const QString desktop = GetSpecialFolder(0);
        CreateFolderPath(desktop);
        // Noted in the uninstall log first, so the removal takes it too.
        const QString shortcut = desktop + QLatin1Char('/') + m_Script.productName;
        InstallRecord record(m_InstallFolder, m_Script.productName);
        if (record.Load()) {
            // The log needs the name of the file on disk, ending in ".desktop", while
            // MakeProgramShortcut takes the bare path and derives the same name itself.
            record.AddFile(ShortcutFilePath(shortcut));
            record.Save();
        }
        MakeProgramShortcut(shortcut);
    }
}

} // namespace setup
