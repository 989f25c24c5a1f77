/*
 * Copies files so that a broken copy does not harm the old file, makes folders, deletes files and
 * turns shortcut requests into desktop entries. CopyFileWithProgress compares first, then writes
 * through TemporaryBeside and renames; a destination in use is left to the restart service and
 * raises g_RestartNeeded, which a caller resets before a run and reads after it.
 * RemoveCopyLeftovers finds by pattern the names TemporaryBeside makes, so the two must change
 * together. Both shortcut makers build their keys in ShortcutKeys, but MakeApplicationEntry writes
 * the text itself, to add action groups.
 */
#include "FileRoutines.h"

#include "ReplaceAtRestart.h"
#include "platform/DesktopEntry.h"
#include "platform/PeVersion.h"
#include "platform/System.h"
#include "platform/WholeFile.h"
#include "platform/WindowsRestart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

namespace {

// Raised only by a deferred copy and lowered only by ResetRestartNeeded. It has no lock, so copies
// and queries belong on one thread.
bool g_RestartNeeded = false;

// The number of progress steps as well as of copied blocks. A file under 50 bytes has empty blocks
// and is copied whole as the remainder.
constexpr int kBlocks = 50;

// A file that cannot be opened or read counts as different, so the caller goes on to copy and
// meets the real error there.
bool SameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(1 << 20);
        // An empty read before the end means a read error; without this test the loop could go on
        // for ever. The second file is asked for just as many bytes as the first gave, so a short
        // read does not shift the comparison.
        if (x.isEmpty() || x != fb.read(x.size()))
            return false;
    }
    return true;
}

// Writes all of `bytes`; false with errno set when the system refused.
bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take only part: if 60 of 100 bytes are taken, the next round starts at byte
        // 60 with 40 left.
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            // A signal came before anything was written, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// A new file beside `target`, hidden and named so that no pattern of the
// product's files matches it, removed again unless it was renamed over the
// target.
class TemporaryBeside {
public:
    explicit TemporaryBeside(const QString& target) : m_Target(target) {}
    // A name in m_Temp means that the file is still ours to delete: Open sets it and a successful
    // RenameOver clears it. So each early return of the copy closes and removes the unfinished
    // file.
    ~TemporaryBeside()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        if (!m_Temp.isEmpty())
            ::unlink(m_Temp.constData());
    }
    // Two copies would close the same descriptor and delete the same file.
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    // Makes the file and gives it `mode` afterwards, since mkostemp creates it for the owner
    // alone. On false errno still holds the reason, which the caller puts into its message.
    bool Open(mode_t mode)
    {
        const QFileInfo info(m_Target);
        // The file lies in the target's own folder because a rename cannot cross file systems. For
        // "/opt/a/tool" the name is like "/opt/a/.tool.part-Ab12Cd"; mkostemp writes the six last
        // characters into this buffer, which then holds the real name.
        QByteArray pattern = QFile::encodeName(info.path() + QLatin1String("/.") + info.fileName() +
                                               QLatin1String(".part-XXXXXX"));
        m_Fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_Fd < 0)
            return false;
        // Noted before the permissions are set, so that a failure there still gets the file
        // removed.
        m_Temp = pattern;
        // A volume that keeps no permissions (FAT) refuses the change, or
        // takes it without keeping it; the bytes are what matters there.
        if (::fchmod(m_Fd, mode) != 0 && errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP &&
            errno != EROFS)
            return false;
        return true;
    }
    int Handle() const { return m_Fd; }
    // Syncs and closes; false when the bytes may not all be stored.
    bool Close()
    {
        // Both calls are made even when the sync fails, so the descriptor does not stay open.
        const bool synced = ::fsync(m_Fd) == 0;
        const bool closed = ::close(m_Fd) == 0;
        // Forgotten even after a failed close: the number may soon belong to another file, which
        // the destructor would then close.
        m_Fd = -1;
        return synced && closed;
    }
    bool RenameOver()
    {
        const QByteArray target = QFile::encodeName(m_Target);
        if (::rename(m_Temp.constData(), target.constData()) != 0) {
            // Kept in a member because later calls may overwrite errno before the caller decides
            // between failing and deferring.
            m_RenameError = errno;
            return false;
        }
        // The file is the target now, so the destructor has nothing left to delete.
        m_Temp.clear();
        // Syncing the folder makes the new name itself last through a power failure. Errors are
        // ignored, as the file is already in place.
        const int folder = ::open(QFile::encodeName(QFileInfo(m_Target).path()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return true;
    }
    int RenameError() const { return m_RenameError; }

private:
    QString m_Target;
    QByteArray m_Temp;
    int m_Fd = -1;
    int m_RenameError = 0;
};

// In the default rounding mode 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
int Round32(double value)
{
    return int(std::nearbyint(value)); // half to even
}

// Needs both a picture's ending, in any case, and an existing file, so a location that only looks
// like a picture is refused.
bool IsImageFile(const QString& path)
{
    static const QStringList endings = {QStringLiteral(".png"), QStringLiteral(".svg"),
                                        QStringLiteral(".xpm"), QStringLiteral(".ico"),
                                        QStringLiteral(".jpg")};
    for (const QString& ending : endings)
        if (path.endsWith(ending, Qt::CaseInsensitive))
            return QFileInfo(path).isFile();
    return false;
}

// A picture file for an icon location: the location itself when it is one,
// else a picture beside it named like it ("Tool" -> "Tool.svg").
QString IconFileFor(const QString& location)
{
    if (IsImageFile(location))
        return location;
    // The ending is added to the whole location, and ".svg" wins when both pictures exist.
    for (const char* ending : {".svg", ".png"}) {
        const QString beside = location + QLatin1String(ending);
        if (IsImageFile(beside))
            return beside;
    }
    return QString();
}

QString WithoutTrailingSeparator(QString folder)
{
    // The length test keeps the root: "/a//" becomes "/a", but "/" stays.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace

bool RestartNeeded()
{
    return g_RestartNeeded;
}

void ResetRestartNeeded()
{
    g_RestartNeeded = false;
}

// The six question marks stand for the six characters mkostemp fills in. A copy to the same
// destination that is still running would match as well, so this has to be called before the copy
// starts, as InstallOne does.
int RemoveCopyLeftovers(const QString& destination)
{
    const QFileInfo info(destination);
    const QDir folder(info.path());
    int removed = 0;
    for (const QFileInfo& part :
         folder.entryInfoList({QLatin1Char('.') + info.fileName() + QStringLiteral(".part-??????")},
                              QDir::Files | QDir::Hidden | QDir::System)) {
        struct stat entry {};
        const QByteArray name = QFile::encodeName(part.filePath());
        // lstat looks at the entry itself, so a link with a matching name is left alone. Only
        // files really deleted are counted.
        if (::lstat(name.constData(), &entry) == 0 && S_ISREG(entry.st_mode) &&
            ::unlink(name.constData()) == 0)
            ++removed;
    }
    return removed;
}

namespace {

// The system's words for `error`.
QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

CopyResult CopyFileWithProgress(const QString& source, const QString& destination, int progressStart,
                                int progressEnd, ICopyProgress* progress, QString* failure)
{
    // Fills in the reason only when the caller gave a place for it, and answers Failed so that
    // each error exit is a single return.
    const auto fail = [failure](const QString& why) {
        if (failure)
            *failure = why;
        return CopyResult::Failed;
    };
    // Lets waiting events run first, because the comparison below may read both files to the end
    // without yielding.
    platform::YieldToEventLoop();
    // Kept as a fraction so that small ranges still move evenly: from 10 to 35 each block is worth
    // 0.5, and the bar shows 10, 10, 11, 12 for the first four.
    const double step = double(std::int16_t(progressEnd - progressStart)) / kBlocks;

    const QFileInfo target(destination);
    // A link in the destination's place is replaced, never compared or
    // written through.
    const bool targetIsLink = target.isSymLink();
    // Only a real folder stops the copy; a link to a folder is itself replaced by the rename.
    if (!targetIsLink && target.isDir())
        return fail(destination + QStringLiteral(" is a folder"));
    if (!targetIsLink && target.exists()) {
        const QString version = GetFileVersionText(source);
        // Without a version the size says little: a rebuilt file often keeps
        // its size, so only equal bytes make it the same file.
        if (version == GetFileVersionText(destination) && QFileInfo(source).size() == target.size() &&
            (!version.isEmpty() || SameBytes(source, destination)))
            return CopyResult::Identical;
    }

    QFile in(source);
    // Stops folders, devices and missing paths before anything is opened.
    if (!QFileInfo(source).isFile())
        return fail(source + QStringLiteral(" is no file"));
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + source + QStringLiteral(": ") + in.errorString());
    struct stat sourceStat {};
    // Asks the open file, not the name, so the permissions belong to the very file whose bytes are
    // read.
    if (::fstat(in.handle(), &sourceStat) != 0)
        return fail(QStringLiteral("cannot read ") + source + QStringLiteral(": ") + SystemReason(errno));

    // The bytes go to a new file beside the destination, which is renamed
    // into place only when whole: a full disk, an error or a kill leaves the
    // old file as it was.
    TemporaryBeside temp(destination);
    // The mask keeps the permission bits, with set-user-ID, set-group-ID and sticky, and drops the
    // file type.
    if (!temp.Open(sourceStat.st_mode & 07777))
        return fail(QStringLiteral("cannot write in ") + QFileInfo(destination).path() +
                    QStringLiteral(": ") + SystemReason(errno));
    const qint64 length = in.size();
    // 1030 bytes give blocks of 20 and a remainder of 30; 49 bytes give blocks of 0 and a
    // remainder of 49. The remainder is always below 50.
    const qint64 block = length / kBlocks;
    const qint64 rest = length - kBlocks * block;
    bool ok = true;
    bool readFailed = false;
    int writeError = 0;
    // Records which side failed, so that the message can name it. A short read is a failure, since
    // the count comes from the length taken at the start: the file has shrunk or cannot be read.
    const auto copyBytes = [&](qint64 count) {
        const QByteArray bytes = in.read(count);
        if (bytes.size() != count) {
            readFailed = true;
            return false;
        }
        if (!WriteAll(temp.Handle(), bytes)) {
            // Saved at once, because the yield to the event loop that follows may change errno.
            writeError = errno;
            return false;
        }
        return true;
    };
    // Runs all 50 rounds even when the blocks are empty, so the bars move for a tiny file too. The
    // last call is for round 49, so the overall bar stops one step short of progressEnd and the
    // caller sets the final value.
    for (int i = 0; i < kBlocks && ok; ++i) {
        if (progress) {
            progress->SetTotalProgress(progressStart + Round32(step * i));
            progress->SetFileProgress(i, kBlocks - 1);
        }
        if (block > 0)
            ok = copyBytes(block);
        platform::YieldToEventLoop();
    }
    if (ok && rest > 0) {
        ok = copyBytes(rest);
        platform::YieldToEventLoop();
    }
    // Tested before the write error, which is still 0 when reading failed. A file that merely came
    // up short has no error text of its own, hence the second wording.
    if (readFailed)
        return fail(QStringLiteral("cannot read ") + source + QStringLiteral(": ") +
                    (in.error() != QFileDevice::NoError ? in.errorString()
                                                        : QStringLiteral("it changed while it was copied")));
    if (!ok)
        return fail(QStringLiteral("cannot write ") + destination + QStringLiteral(": ") +
                    SystemReason(writeError));
    // The bytes must be on the disk before the rename; otherwise a crash could leave the new name
    // on an incomplete file.
    if (!temp.Close())
        return fail(QStringLiteral("cannot write ") + destination + QStringLiteral(": ") +
                    SystemReason(errno));
    if (temp.RenameOver())
        return CopyResult::Copied;
    // Where a file in use cannot be replaced (a Windows volume), it is
    // replaced at the next start of the system.
    if (temp.RenameError() != ETXTBSY && temp.RenameError() != EBUSY)
        return fail(QStringLiteral("cannot put it in place as ") + destination + QStringLiteral(": ") +
                    SystemReason(temp.RenameError()));
    // The restart service gets the source and not the temporary copy, which is deleted on return.
    // RunInstallPass therefore keeps the staged file when the answer is Deferred.
    in.close();
    if (!ReplaceFileAtRestart(source, destination))
        return fail(QStringLiteral("cannot replace ") + destination + QStringLiteral(", which is in use"));
    // Raised only once the service has accepted the replacement.
    g_RestartNeeded = true;
    return CopyResult::Deferred;
}

QString GetFileVersionText(const QString& path)
{
    const QString shortPath = GetShortPath(path);
    // An empty short path, as for a missing file, ends the lookup before any file is parsed.
    return shortPath.isEmpty() ? QString() : platform::PeFileVersionText(shortPath);
}

QString GetShortPath(const QString& path)
{
    if (const platform::IWindowsRestart* windows = platform::WindowsRestart())
        return windows->ShortPathName(path);
    // A link that points nowhere counts as missing here, because exists follows links.
    return QFileInfo::exists(path) ? path : QString();
}

bool CreateFolderPath(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    // Every folder along the path, the root excepted, then the whole path.
    QDir dir;
    // The search starts at 1 to skip the root's slash. "/a/b/c" makes "/a" and "/a/b" here, and
    // the whole path after the loop.
    for (qsizetype at = path.indexOf(QLatin1Char('/'), 1); at > 0;
         at = path.indexOf(QLatin1Char('/'), at + 1)) {
        const QString folder = path.left(at);
        // The second look after a failed mkdir accepts a folder that another process made in
        // between.
        if (!QFileInfo(folder).isDir() && !dir.mkdir(folder) && !QFileInfo(folder).isDir())
            return false;
    }
    // A path ending in "/" was already made whole by the loop.
    if (!path.endsWith(QLatin1Char('/')) && !dir.mkdir(path) && !QFileInfo(path).isDir())
        return false;
    return QFileInfo(path).isDir();
}

void DeleteFileQuietly(const QString& path)
{
    // A link goes as a link, whatever it points at; a folder stays.
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) == 0 && !S_ISDIR(entry.st_mode))
        ::unlink(QFile::encodeName(path).constData());
}

QString ShortcutFilePath(const QString& shortcutPath)
{
    // Lowered for the test only; the result keeps its case, so "Help.LNK" gives "Help.desktop".
    // Both endings are four characters long, which is what chopped takes off.
    const QString lower = shortcutPath.toLower();
    if (lower.endsWith(QLatin1String(".lnk")) || lower.endsWith(QLatin1String(".url")))
        return shortcutPath.chopped(4) + QStringLiteral(".desktop");
    return shortcutPath + QStringLiteral(".desktop");
}

namespace {

// The Exec value that starts `targetPath`: a program itself, a document
// through its default application.
QString ExecFor(const QString& targetPath, const QString& arguments)
{
    // A target given arguments is a program, whatever its file says.
    const QFileInfo target(targetPath);
    // Without arguments the file must already be there and executable, or the entry is made to
    // open it through xdg-open. So a program has to be installed before its entry is written.
    if (!arguments.isEmpty() || (target.isFile() && target.isExecutable()))
        return platform::DesktopExecLine(targetPath, QProcess::splitCommand(arguments));
    return platform::DesktopExecLine(QStringLiteral("xdg-open"), {targetPath});
}

// The keys are written in the order of this list. Text values go through DesktopStringValue and
// Exec through DesktopExecLine, but extraKeys are added as they are: their caller must have put
// them into file form, as EntryKeys does.
QList<QPair<QString, QString>> ShortcutKeys(const QString& name, bool link, const QString& description,
                                            const QString& targetPath, const QString& arguments,
                                            const QString& workingFolder, const QString& hotKey,
                                            const QString& iconLocation, int windowStyle,
                                            const QString& categories,
                                            const QList<QPair<QString, QString>>& extraKeys = {})
{
    using platform::DesktopStringValue;
    QList<QPair<QString, QString>> keys;
    keys.append({QStringLiteral("Type"), link ? QStringLiteral("Link") : QStringLiteral("Application")});
    keys.append({QStringLiteral("Name"), DesktopStringValue(name)});
    if (!description.isEmpty())
        keys.append({QStringLiteral("Comment"), DesktopStringValue(description)});
    if (link) {
        keys.append({QStringLiteral("URL"), DesktopStringValue(targetPath)});
    } else {
        keys.append({QStringLiteral("Exec"), ExecFor(targetPath, arguments)});
        if (!workingFolder.isEmpty())
            keys.append({QStringLiteral("Path"), DesktopStringValue(workingFolder)});
        keys.append({QStringLiteral("Terminal"), QStringLiteral("false")});
    }
    // "program,index" names an icon inside a program; only a picture file
    // can serve a desktop as an icon.
    const QString iconFile = IconFileFor(iconLocation.section(QLatin1Char(','), 0, 0));
    // Without a picture the entry gets no Icon key; the location as given is still kept in
    // X-Tarnwell-IconLocation.
    if (!iconFile.isEmpty())
        keys.append({QStringLiteral("Icon"), DesktopStringValue(iconFile)});
    // A list in a desktop entry ends with a semicolon, so "Graphics" becomes "Graphics;" and
    // "Graphics;" stays.
    if (!link && !categories.isEmpty())
        keys.append({QStringLiteral("Categories"), DesktopStringValue(categories.endsWith(QLatin1Char(';'))
                                                                          ? categories
                                                                          : categories + QLatin1Char(';'))});
    keys.append(extraKeys);
    // These keys keep the request as it was given, even where it is empty, since the standard keys
    // above rewrite some parts and drop others.
    keys.append({QStringLiteral("X-Tarnwell-Target"), DesktopStringValue(targetPath)});
    keys.append({QStringLiteral("X-Tarnwell-Arguments"), DesktopStringValue(arguments)});
    keys.append({QStringLiteral("X-Tarnwell-IconLocation"), DesktopStringValue(iconLocation)});
    keys.append({QStringLiteral("X-Tarnwell-Hotkey"), DesktopStringValue(hotKey)});
    keys.append({QStringLiteral("X-Tarnwell-WindowStyle"), QString::number(windowStyle)});
    return keys;
}

} // namespace

bool MakeShortcut(const QString& shortcutPath, const QString& description, const QString& targetPath,
                  const QString& arguments, const QString& workingFolder, const QString& hotKey,
                  const QString& iconLocation, int windowStyle, const QString& categories)
{
    const QString file = ShortcutFilePath(shortcutPath);
    // Taken from the path as given, because `file` ends in ".desktop" for links and programs
    // alike. The name shown loses only that ending: "Tool 1.2" stays "Tool 1.2".
    const bool link = shortcutPath.toLower().endsWith(QLatin1String(".url"));
    return platform::WriteDesktopEntry(file, ShortcutKeys(QFileInfo(file).completeBaseName(), link,
                                                          description, targetPath, arguments, workingFolder,
                                                          hotKey, iconLocation, windowStyle, categories));
}

bool MakeApplicationEntry(const QString& file, const QString& name, const QString& description,
                          const QString& targetPath, const QString& workingFolder,
                          const QString& iconLocation, const QString& categories,
                          const QList<QPair<QString, QString>>& extraKeys,
                          const QList<DesktopAction>& actions)
{
    using platform::DesktopStringValue;
    QList<QPair<QString, QString>> keys;
    QString actionIds;
    // Gives "help;uninstall;" for two actions. Each id listed here needs its group below with the
    // same id; with no actions the key is left out.
    for (const DesktopAction& action : actions)
        actionIds += action.id + QLatin1Char(';');
    QList<QPair<QString, QString>> extra = extraKeys;
    if (!actionIds.isEmpty())
        extra.append({QStringLiteral("Actions"), actionIds});
    // The name is the product's, not the file's: the file is named by the id.
    keys = ShortcutKeys(name, false, description, targetPath, QString(), workingFolder, QString(),
                        iconLocation, 1, categories, extra);
    // The desktop actions follow as groups of their own after the entry's.
    QByteArray groups;
    for (const DesktopAction& action : actions) {
        groups += "\n[Desktop Action " + action.id.toUtf8() + "]\n";
        groups += "Name=" + DesktopStringValue(action.name).toUtf8() + '\n';
        // An action with arguments starts its target directly, while a help file without any goes
        // through xdg-open.
        groups += "Exec=" + ExecFor(action.targetPath, action.arguments).toUtf8() + '\n';
    }
    // The entry's own group must come first in the file, so the action groups are gathered apart
    // and added last.
    QByteArray text = "[Desktop Entry]\n";
    for (const auto& [key, value] : keys)
        text += key.toUtf8() + '=' + value.toUtf8() + '\n';
    text += groups;
    platform::WholeFileWriter writer(file);
    // Set before Open, which may create the file.
    writer.SetNewFileMode(0755);
    if (!writer.Open() || !writer.Write(text) || !writer.Commit())
        return false;
    // Adds the owner's right to execute to whatever permissions the file has. A failure here is
    // not reported, because the entry is already written.
    QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner | QFile::ExeUser);
    return true;
}

QString GetSpecialFolder(int csidl)
{
    switch (csidl) {
    case 0:
        // Callers add their own "/" and a name, so a trailing one is taken off here.
        return WithoutTrailingSeparator(platform::SpecialFolder(platform::SpecialFolderId::Desktop));
    case 2:
        return WithoutTrailingSeparator(platform::SpecialFolder(platform::SpecialFolderId::Programs));
    case 38:
        return WithoutTrailingSeparator(platform::SpecialFolder(platform::SpecialFolderId::ProgramFiles));
    // A caller that adds "/name" to the empty answer would get a path at the root, so only the
    // numbers above may be asked for.
    default:
        return QString();
    }
}

QString GetTempFolder()
{
    return platform::TempFolder();
}

} // namespace setup
