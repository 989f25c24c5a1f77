#pragma once
// Folders, disk space and event-loop services of the operating system.
// Every folder text ends with the native separator. All of them follow HOME
// and the XDG variables, so a test that points those at a temporary folder
// touches nothing of the real user's.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace platform {

// `folder` cleaned (no "//", "." or "x/.."), ending with the separator.
QString WithSeparator(const QString& folder);

// Gives queued events (clicks, timers, network replies) a turn, then returns.
void YieldToEventLoop();
// True while events run from within YieldToEventLoop: the code that yielded
// is still half-way through its work, whatever the state looks like.
bool YieldingToEventLoop();

// Folder of the running program.
QString ProgramFolder();
// The temporary folder.
QString TempFolder();

// The special folders the installer asks for, by their shell numbers.
enum class SpecialFolderId : int {
    Desktop = 0,      // the user's desktop folder
    Programs = 2,     // the applications menu: $XDG_DATA_HOME/applications
    ProgramFiles = 38 // ~/.local/opt
};
QString SpecialFolder(SpecialFolderId id);
// The "system folder": where shared components are installed (~/.local/lib/).
QString SystemFolder();
// $XDG_DATA_HOME, or ~/.local/share when unset; no trailing separator.
QString DataHome();
// $XDG_CONFIG_HOME, or ~/.config when unset; no trailing separator.
QString ConfigHome();
// $XDG_CACHE_HOME, or ~/.cache when unset; no trailing separator.
QString CacheHome();

// Bytes available to this user on the volume holding `path` (or its nearest
// existing parent); -1 when that cannot be told.
std::int64_t FreeDiskSpace(const QString& path);
// Mount points of the mounted volumes a user may install to.
QStringList Volumes();

// True when both texts name the same existing folder, as the file system
// tells it (device and inode: letter case counts where the volume says it
// does, links lead to their folder); two texts of folders that do not exist
// are the same only when they are equal once cleaned.
bool SameFolder(const QString& a, const QString& b);

// The names of `folder`'s entries (without "." and "..") that `keep`
// accepts by their bytes, read straight from the folder in its own order:
// a folder of many thousands of pictures is listed without a file
// information or a text for each name passed over. With `filesOnly`, only
// regular files and links to them. Empty when the folder cannot be read.
QStringList FolderEntryNames(const QString& folder, bool (*keep)(const char* name), bool filesOnly);

// Starts `program` with `arguments` and does not wait for it.
bool StartProgram(const QString& program, const QStringList& arguments,
                  const QString& workingFolder = QString());

} // namespace platform
