#pragma once
// Replacement of a file that is in use (a running program) when it cannot be
// written in place.
//
// Natively a replacement is written beside the destination and renamed over
// it, which the system allows even for a running program: the running copy
// keeps its old file until it ends, and the next start gets the new one.
//
// Where the Windows services are installed (platform/WindowsRestart.h) the
// file is put in place at the next start of Windows instead: the NT family
// records a delayed move; the 95 family gets a line in WinInit.ini, which is
// carried out before Windows starts and works with short (8.3) names, so the
// long names are recorded too and Setup is registered to run once with
// "/Rename" at the next logon to restore them (the restart fix-up).
#include <QString>

namespace setup {

namespace RestartText {
// The company of Setup's version information; the rename list lies under it.
inline const QString CompanyName = QStringLiteral("Tarnwell");
inline const QString RenameListKey = QStringLiteral("Software\\Tarnwell");
inline const QString RenameListValue = QStringLiteral("Rename");
inline const QString RunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString RunValue = QStringLiteral("TWRename");
inline const QString InitFileName = QStringLiteral("WinInit.ini");
inline const QString ScratchFileName = QStringLiteral("Temp.tmp");
} // namespace RestartText

// Has `source`'s bytes put in place of `destination` (an empty destination
// asks for the source to be deleted at the restart, on Windows only). The
// source stays where it is. False when the replacement could not be made or
// scheduled.
bool ReplaceFileAtRestart(const QString& source, const QString& destination);

// The restart fix-up ("Setup /Rename"): copies each file of the rename list
// from its short name back to its long name, then deletes the rename list
// and the start entry. Missing files and values are passed over. When a
// long name cannot be written, the scratch copy (by then the file's only
// copy) is kept, the user is told where it is and the fix-up stops there:
// later files of the list keep their short names, so that nothing is copied
// over the kept scratch file. The answer is then false.
bool RunRestartFixUp();

// The start entry's command: the quoted Setup program in the setup folder
// followed by " /Rename".
QString RestartFixUpCommand();

} // namespace setup
