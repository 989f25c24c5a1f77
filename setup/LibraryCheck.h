#pragma once
// Whether the programs Setup installs can start here: the shared libraries a
// program names (its ELF dynamic section's needed entries) are looked up
// where the system's loader finds them, and the Debian packages that hold
// the missing ones are named.
#include <QString>
#include <QStringList>

namespace setup {

// The libraries `path` names as needed ("libgumbo.so.1"), in order; empty
// for a file that is no ELF program or library (or a damaged one).
QStringList NeededLibraries(const QString& path);
// True when the loader finds the library `soname`: in its cache, in the
// folders of LD_LIBRARY_PATH or in the usual library folders.
bool LibraryPresent(const QString& soname);
// The Debian package that holds `soname` ("libgumbo.so.1" -> "libgumbo1"),
// by the Debian naming of library packages; "" when there is no rule.
QString DebianPackageFor(const QString& soname);

// The message that names the missing libraries of `product` and the command
// that installs their packages.
QString MissingLibrariesMessage(const QString& product, const QStringList& missing);

} // namespace setup
