#pragma once
// The file, folder and shortcut routines the install and removal passes
// share: copying one staged file with progress and a version check, version
// texts, folder creation, quiet deletion, shortcuts and the special folders.
#include <QString>

namespace setup {

// Moves the two bars of the copy page while a file is copied.
class ICopyProgress {
public:
    virtual ~ICopyProgress() = default;
    // The current file's bar: 0 to `maximum`.
    virtual void SetFileProgress(int value, int maximum) = 0;
    // The overall bar, in percent (above 99 it shows as full).
    virtual void SetTotalProgress(int value) = 0;
};

enum class CopyResult : int {
    Copied = 0,    // the destination now holds exactly the source's bytes
    Identical = 1, // the installed file is the same; nothing was written
    Deferred = 2,  // the destination is in use; it is replaced at the restart
    Failed = 3,    // the source could not be read or the destination not written
};

// Copies `source` over `destination` in 50 equal blocks and a remainder,
// moving the overall bar from `progressStart` towards `progressEnd` and
// yielding to the event loop after each block. An existing destination with
// the same version text and size is left alone; files without version text
// count as the same only when their bytes are equal. The destination takes
// the source's permissions where the volume keeps permissions (a FAT volume
// does not: there the copy goes on without them), so a program stays
// runnable. A failed copy puts the system's reason into `failure`.
CopyResult CopyFileWithProgress(const QString& source, const QString& destination, int progressStart,
                                int progressEnd, ICopyProgress* progress = nullptr,
                                QString* failure = nullptr);
// Deletes the hidden leftovers (".<name>.part-XXXXXX") that copies to
// `destination` cut short by a kill left beside it; answers how many went.
int RemoveCopyLeftovers(const QString& destination);

// True once a copy had to be deferred to the restart; never goes back.
bool RestartNeeded();
// Starts a new run with the flag down (a new pass in the same process).
void ResetRestartNeeded();

// The file version "a.b.c.d" of a Windows program or library, "" for any
// other file or a missing one.
QString GetFileVersionText(const QString& path);
// The path's short form: the 8.3 form where the Windows services are
// installed, else the path itself (no 8.3 names here); "" when it
// does not exist.
QString GetShortPath(const QString& path);
// Creates every missing folder along `path`; true when it exists afterwards.
bool CreateFolderPath(const QString& path);
// Deletes the file; a missing file or any other error is ignored.
void DeleteFileQuietly(const QString& path);

// Makes a shortcut: a desktop entry named after the shortcut path. A path
// ending in ".url" becomes a link entry for `targetPath`; any other starts the
// target (a program directly, any other file through its default
// application). Hot key and window style are kept as X- keys. False when the
// entry could not be written. An icon location that names a program gives the
// entry the picture beside it named like it ("Tool.svg", "Tool.png"), if any;
// `categories` are the menu categories ("Graphics;Network;").
bool MakeShortcut(const QString& shortcutPath, const QString& description, const QString& targetPath,
                  const QString& arguments, const QString& workingFolder, const QString& hotKey,
                  const QString& iconLocation, int windowStyle, const QString& categories = QString());
// One more way to start an application entry, shown in its menu.
struct DesktopAction {
    QString id;   // "help"
    QString name; // "Vollmark Help"
    QString targetPath;
    QString arguments;
};
// An application entry as MakeShortcut makes one (`file` is the entry's own
// file name, ".desktop" included), with `extraKeys` after its keys (such as
// "StartupWMClass") and `actions` as its desktop actions.
bool MakeApplicationEntry(const QString& file, const QString& name, const QString& description,
                          const QString& targetPath, const QString& workingFolder,
                          const QString& iconLocation, const QString& categories,
                          const QList<QPair<QString, QString>>& extraKeys,
                          const QList<DesktopAction>& actions);

// The file MakeShortcut writes for `shortcutPath`: ".lnk" or ".url" (any
// case) replaced by, and any other name extended by, ".desktop".
QString ShortcutFilePath(const QString& shortcutPath);

// Special folders by their shell numbers: 0 desktop, 2 the applications menu,
// 38 program files; "" for any other. No trailing separator.
QString GetSpecialFolder(int csidl);
// The temporary folder, ending with the separator.
QString GetTempFolder();

} // namespace setup
