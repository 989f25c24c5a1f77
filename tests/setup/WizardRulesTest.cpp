// The wizard's pure rules from tables: the Windows version names, the
// free-space text and the install folder after a change of drive.
#include "setup/WizardRules.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

using setup::DriveLabel;
using setup::FreeSpaceText;
using setup::FreeSpaceTextFor;
using setup::InstallDirectoryForDrive;
using setup::OperatingSystemName;
using setup::VolumeOf;
using setup::WindowsVersionName;

namespace {

// The name depends on platform, version and, for Windows 95 and 98, the low 16 bits of the build:
// (4 << 24) | 950 still counts as 950.
TEST(WindowsVersionName, FromTheVersionFields)
{
    struct Row {
        std::uint32_t platform, major, minor, build;
        const char* name;
    };
    // For Windows 95, build 950 is the plain release and 951 to 1080 are SP1; any other tested
    // build, even the lower 949, falls through to OSR2. Windows 98 follows the same pattern around
    // 1998 and 2182. Platform 2 from version 6 gives an empty name, while an unknown platform
    // gives the error text.
    const Row rows[] = {
        {1, 4, 0, 950, "Windows 95"},
        {1, 4, 0, (4u << 24) | 950, "Windows 95"}, // the high half repeats the version
        {1, 4, 0, 951, "Windows 95 SP1"},
        {1, 4, 0, 1080, "Windows 95 SP1"},
        {1, 4, 0, 1081, "Windows 95 OSR2"},
        {1, 4, 0, 949, "Windows 95 OSR2"},
        {1, 4, 10, 1998, "Windows 98"},
        {1, 4, 10, (0x040Au << 16) | 1998, "Windows 98"},
        {1, 4, 10, 1999, "Windows 98 SP1"},
        {1, 4, 10, 2182, "Windows 98 SP1"},
        {1, 4, 10, 2183, "Windows 98 SE"},
        {1, 4, 10, 1997, "Windows 98 SE"},
        {1, 4, 90, 3000, "Windows ME"},
        {2, 3, 51, 1057, "Windows NT 3.51"},
        {2, 4, 0, 1381, "Windows NT 4.0"},
        {2, 5, 0, 2195, "Windows 2000"},
        {2, 5, 1, 2600, "Windows XP"},
        {2, 5, 2, 3790, "Windows XP"},
        {2, 6, 0, 6000, ""},
        {2, 10, 0, 19045, ""},
        {3, 1, 0, 0, "Windows CE 1.0"},
        {3, 2, 0, 0, "Windows CE 2.0"},
        {3, 2, 1, 0, "Windows CE 2.1"},
        {3, 3, 0, 0, "Windows CE 3.0"},
        {3, 5, 0, 0, "Windows CE 3.0"},
        {0, 3, 1, 0, "Unable To get Windows Version"},
        {4, 5, 0, 0, "Unable To get Windows Version"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WindowsVersionName(row.platform, row.major, row.minor, row.build),
                  QString::fromLatin1(row.name))
            << row.platform << " " << row.major << "." << row.minor << " build " << row.build;
}

TEST(WindowsVersionName, OnLinuxTheDistributionIsNamed)
{
    EXPECT_FALSE(OperatingSystemName().isEmpty());
    EXPECT_FALSE(OperatingSystemName().startsWith("Windows"));
}

TEST(FreeSpaceText, MegabytesBelowAGigabyteGigabytesFromOne)
{
    // Row keeps references to these locales, so they must outlive the table.
    const QLocale c(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    struct Row {
        double bytes;
        const QLocale& locale;
        const char* text;
    };
    // Units are decimal. 500000 bytes are half a megabyte and round up to 1, while 499999 round to
    // nothing and leave the number out. The unit is chosen before rounding: 999999999 bytes stay
    // in MB and show as 1,000, and one byte more gives 1.00 GB.
    const Row rows[] = {
        {0, c, "[ MB free]"},
        {-1, c, "[ MB free]"}, // unknown
        {499999, c, "[ MB free]"},
        {500000, c, "[1 MB free]"},
        {1234000000.0 / 1000, c, "[1 MB free]"},
        {1234567890.0 / 10, c, "[123 MB free]"},
        {999400000, c, "[999 MB free]"},
        {999999999, c, "[1,000 MB free]"},
        {1000000000, c, "[1.00 GB free]"},
        {12345678901.0, c, "[12.35 GB free]"},
        {1234567890123.0, c, "[1,234.57 GB free]"},
        {12345678901.0, de, "[12,35 GB free]"},
        {999999999, de, "[1.000 MB free]"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FreeSpaceTextFor(row.bytes, row.locale), QString::fromLatin1(row.text)) << row.bytes;
}

// The free space of the root volume changes from run to run, so only the form of the text is
// checked.
TEST(FreeSpaceText, OfAMountedVolume)
{
    EXPECT_TRUE(QRegularExpression(R"(^\[[0-9.,]* (MB|GB) free\]$)")
                    .match(FreeSpaceText(QDir::rootPath()))
                    .hasMatch())
        << FreeSpaceText(QDir::rootPath()).toStdString();
}

TEST(InstallDirectoryForDrive, KeepsThePathBelowTheDrive)
{
    // One mount lies inside another and one ends with a separator, so the rows cover the choice of
    // the deepest mount and the joining of paths.
    const QStringList mounts = {"/", "/mnt/data", "/mnt/data/inner", "/media/usb/"};
    struct Row {
        const char* folder;
        const char* drive;
        QStringList volumes;
        const char* result;
    };
    // The folder's own mount point is cut off and the rest goes below the chosen one:
    // /mnt/data/inner/Tool lies on /mnt/data/inner, leaves /Tool and becomes /mnt/data/Tool.
    // Mounts match by whole path parts, so /mnt/database counts as lying on "/" and keeps its full
    // path.
    const Row rows[] = {
        {"C:\\Program Files\\Tool", "D:", {"C:", "D:"}, "D:\\Program Files\\Tool"},
        {"C:\\Program Files\\Tool", "d: [Data]", {"C:", "d: [Data]"}, "D:\\Program Files\\Tool"},
        {"c:\\Tool", "C:", {"C:"}, "C:\\Tool"},
        {"/opt/Tool", "/mnt/data", mounts, "/mnt/data/opt/Tool"},
        {"/mnt/data/apps/Tool", "/", mounts, "/apps/Tool"},
        {"/mnt/data/apps/Tool", "/media/usb/", mounts, "/media/usb/apps/Tool"},
        {"/mnt/data/inner/Tool", "/mnt/data", mounts, "/mnt/data/Tool"},
        {"/mnt/database/Tool", "/mnt/data", mounts, "/mnt/data/mnt/database/Tool"},
        {"/mnt/data", "/media/usb", mounts, "/media/usb"},
        {"x", "/mnt/data", mounts, "x"}, // too short to hold a drive
        {"", "D:", {"C:", "D:"}, ""},
        {"relative/Tool", "/mnt/data", mounts, "relative/Tool"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(InstallDirectoryForDrive(row.folder, row.drive, row.volumes),
                  QString::fromLatin1(row.result))
            << row.folder << " -> " << row.drive;

    // A folder in the home folder is no path to repeat on another volume:
    // the product's folder goes straight below the chosen mount point.
    const QString home = QDir::homePath();
    EXPECT_EQ(InstallDirectoryForDrive("~/.local/opt/Tool", "/mnt/data", mounts), "/mnt/data/Tool");
    EXPECT_EQ(InstallDirectoryForDrive(home + "/.local/opt/Tool", "/media/usb/", mounts), "/media/usb/Tool");
    // The chosen volume is the one the home folder is already on in this list, so the path stays
    // as it is.
    EXPECT_EQ(InstallDirectoryForDrive(home + "/.local/opt/Tool", "/", mounts), home + "/.local/opt/Tool");
}

TEST(InstallDirectoryForDrive, DriveLabels)
{
    EXPECT_EQ(DriveLabel("d:"), "D:");
    EXPECT_EQ(DriveLabel("/mnt/data"), "/mnt/data");
    // The name /mnt/data2 merely begins like the mount /mnt/data, so the root is its volume. A
    // relative path has no volume and gives an empty string.
    EXPECT_EQ(VolumeOf("/mnt/data2/x", {"/", "/mnt/data"}), "/");
    EXPECT_EQ(VolumeOf("relative", {"/"}), "");
}

} // namespace
