#pragma once
// The main program's ties to the desktop that need no window: the autostart
// entry behind Options > Run At Startup, the help document, and the folder
// chain used by the folder pickers and the file actions.
#include <QString>

#include <functional>

namespace DesktopIntegration {

// The XDG autostart entry that starts the program at log-in:
// $XDG_CONFIG_HOME/autostart/<product>.desktop.
QString RunEntryPath();
// Writes the entry, its Exec the quoted full path of `program` (the running
// program when empty), replacing an older one whole. False when it cannot
// be written.
bool WriteRunEntry(const QString& program = QString());
// Removes the entry; true when none is left.
bool DeleteRunEntry();
// The program the entry starts, or empty when there is no readable entry.
QString RunEntryProgram();

// The folder the program's shipped files (help document, icon) are read
// from: `programFolder` when the help document lies there (a build, or a
// copy installed by Setup); else the installation prefix's data folder
// (<prefix>/share/vollmark/ for a program in <prefix>/bin/) when it holds
// the help document; else `programFolder`. Ends with the separator.
QString SharedDataFolder(const QString& programFolder);
// The folder above for the running program.
QString SharedDataFolder();
// True when the program in `programFolder` is installed under a prefix
// (its shipped files in the prefix's data folder, not beside it).
bool InstalledInPrefix(const QString& programFolder);
// The user's pictures folder (the desktop's XDG_PICTURES_DIR, else
// ~/Pictures) + product name, ending with the separator.
QString PicturesSaveFolder();

// Shared data folder + product name + "-Help.htm".
QString HelpDocumentPath();
// Opens the help document with the desktop's default application; the
// result is not examined, as with any open command.
void OpenHelpDocument();
// True when the desktop has an application for web pages (xdg-mime names a
// default for text/html). Without one the program shows the help itself.
bool HtmlHandlerPresent();
// Replaces the check above, for tests; an empty function restores it.
void SetHtmlHandlerProbe(std::function<bool()> probe);

// `standard` when that folder exists or can be made, and a file can be
// written in it; otherwise `fallback` (made when missing). Both end with
// the separator.
QString WritableSaveFolder(const QString& standard, const QString& fallback);
// True when `folder` exists or can be made, and a file can be written there.
bool FolderWritable(const QString& folder);

// Creates every missing folder level of `path`, the upper ones first. On
// failure, "Could not Create Destination Folder." is shown and false returned.
bool CreateFolderChain(const QString& path);

} // namespace DesktopIntegration
