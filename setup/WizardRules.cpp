/*
 * Turns version numbers, byte counts and paths into the texts the wizard shows, and works out the
 * install folder that follows a change of volume. No function keeps state, and paths are matched
 * as plain strings. InstallDirectoryForDrive finds the present mount point through VolumeOf, which
 * relies on IsUnder, and then joins the rest of the path to the new one.
 */
#include "WizardRules.h"

#include "platform/System.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <cmath>

namespace setup {

namespace {

bool IsDriveLetter(const QString& text)
{
    return text.size() >= 2 && text[1] == QLatin1Char(':') && text[0].isLetter();
}

// Only "~" alone or before a slash is expanded; a text such as "~name/x" comes back unchanged.
QString ExpandHome(const QString& text)
{
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        return QDir::homePath() + text.mid(1);
    return text;
}

// The added slash keeps "/mnt/data2" from counting as below "/mnt/data". The root needs its own
// case, because adding a slash to it would ask for a path starting with "//".
bool IsUnder(const QString& path, const QString& mount)
{
    if (mount == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mount || path.startsWith(mount + QLatin1Char('/'));
}

} // namespace

QString WindowsVersionName(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor,
                           std::uint32_t build)
{
    switch (platformId) {
    case 1: {
        // The high half is masked off first: 0x040003B6 becomes 0x03B6, which is 950.
        const std::uint32_t b = build & 0xFFFFu;
        if (minor < 10) {
            if (b == 950)
                return QStringLiteral("Windows 95");
            if (b > 950 && b <= 1080)
                return QStringLiteral("Windows 95 SP1");
            return QStringLiteral("Windows 95 OSR2");
        }
        if (minor == 10) {
            if (b == 1998)
                return QStringLiteral("Windows 98");
            if (b > 1998 && b < 2183)
                return QStringLiteral("Windows 98 SP1");
            return QStringLiteral("Windows 98 SE");
        }
        return QStringLiteral("Windows ME");
    }
    case 2:
        switch (major) {
        case 3:
            return QStringLiteral("Windows NT 3.51");
        case 4:
            return QStringLiteral("Windows NT 4.0");
        case 5:
            return minor == 0 ? QStringLiteral("Windows 2000") : QStringLiteral("Windows XP");
        default:
            return QString();
        }
    case 3:
        if (major == 1)
            return QStringLiteral("Windows CE 1.0");
        if (major == 2)
            return minor == 0 ? QStringLiteral("Windows CE 2.0") : QStringLiteral("Windows CE 2.1");
        return QStringLiteral("Windows CE 3.0");
    default:
        return QStringLiteral("Unable To get Windows Version");
    }
}

QString OperatingSystemName()
{
    const QString name = QSysInfo::prettyProductName();
    return name.isEmpty() ? QSysInfo::kernelType() : name;
}

QString FreeSpaceTextFor(double freeBytes, const QLocale& locale)
{
    if (freeBytes < 0)
        freeBytes = 0;
    QString text;
    // The unit is chosen before rounding, so 999,600,000 bytes stay in megabytes and show as
    // "[1,000 MB free]".
    if (freeBytes / 1e9 < 1) {
        const double megabytes = std::round(freeBytes / 1e6);
        // The pattern shows no digit for zero.
        const QString number = megabytes >= 1 ? locale.toString(qlonglong(megabytes)) : QString();
        text = number + QStringLiteral(" MB free");
    } else {
        text = locale.toString(freeBytes / 1e9, 'f', 2) + QStringLiteral(" GB free");
    }
    return QLatin1Char('[') + text + QLatin1Char(']');
}

QString FreeSpaceText(const QString& drive)
{
    return FreeSpaceTextFor(double(platform::FreeDiskSpace(drive)));
}

// With "/" and "/home" in the list, "/home/x" gives "/home". The answer has no trailing slash even
// when the list entry has one, except for the root itself.
QString VolumeOf(const QString& path, const QStringList& volumes)
{
    QString best;
    for (const QString& volume : volumes) {
        const QString mount =
            volume.size() > 1 && volume.endsWith(QLatin1Char('/')) ? volume.chopped(1) : volume;
        if (IsUnder(path, mount) && mount.size() > best.size())
            best = mount;
    }
    return best;
}

QString InstallDirectoryForDrive(const QString& folderText, const QString& drive, const QStringList& volumes)
{
    if (folderText.size() < 2)
        return folderText;
    if (IsDriveLetter(drive))
        return drive.left(2).toUpper() + folderText.mid(2);
    const QString folder = ExpandHome(folderText);
    const QString current = VolumeOf(folder, volumes);
    // The text as typed goes back here, with its "~" not expanded.
    if (current.isEmpty())
        return folderText;
    // Moving "/opt/app" from "/" to "/mnt/data" leaves "opt/app" here and gives
    // "/mnt/data/opt/app". When the folder is the mount point itself, mid() starts past the end
    // and gives an empty text.
    QString below = current == QLatin1String("/") ? folder.mid(1) : folder.mid(current.size() + 1);
    QString mount = drive;
    if (mount.size() > 1 && mount.endsWith(QLatin1Char('/')))
        mount.chop(1);
    // A folder in the user's home names a place of this user, not a path to
    // repeat on another volume: the product's folder goes straight below the
    // chosen mount point.
    if (IsUnder(folder, QDir::homePath()) && !IsUnder(QDir::homePath(), mount) && mount != current)
        below = QFileInfo(folder).fileName();
    // Without this the result would end in a slash.
    if (below.isEmpty())
        return mount;
    return mount == QLatin1String("/") ? QLatin1Char('/') + below : mount + QLatin1Char('/') + below;
}

QString DriveLabel(const QString& drive)
{
    return IsDriveLetter(drive) ? drive.left(2).toUpper() : drive;
}

} // namespace setup
