#pragma once
// The wizard's small rules that depend on nothing but their inputs: the
// operating-system name, the free-space text of a volume and the install
// folder that follows a change of volume.
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace setup {

// The name of a Windows version from the fields GetVersionEx reports. On
// the 95 family (platform 1) only the low 16 bits of `build` count.
QString WindowsVersionName(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor,
                           std::uint32_t build);

// The name the location page shows for this system: the Linux
// distribution's name from os-release, or the kernel's name without one.
QString OperatingSystemName();

// "[1,234 MB free]" below a gigabyte, "[12.35 GB free]" from one on, digits
// grouped as `locale` groups them; less than half a megabyte (or an unknown
// amount, -1) shows no digits: "[ MB free]".
QString FreeSpaceTextFor(double freeBytes, const QLocale& locale = QLocale());
// The same for the volume mounted at `drive`.
QString FreeSpaceText(const QString& drive);

// The install folder once the user picks `drive` from `volumes`: a drive
// letter ("D:") takes the place of the first two characters, as on Windows;
// a mount point takes the place of the mount point the folder lies under,
// the path below it kept. A text too short to hold a drive is left as it is.
QString InstallDirectoryForDrive(const QString& folderText, const QString& drive, const QStringList& volumes);

// The mount point in `volumes` that holds `path` (the longest that is a
// prefix); "" when none does.
QString VolumeOf(const QString& path, const QStringList& volumes);

// The label text for a drive: a drive letter upper-cased, a mount point as it is.
QString DriveLabel(const QString& drive);

} // namespace setup
