// Where the program finds the files it ships (help document, icon), and the
// save folder it starts with: beside the program when it lives in a folder
// of its own (a build, or a copy installed by Setup), under the
// installation prefix's data folder when it is installed with the system's
// programs (<prefix>/bin and <prefix>/share/vollmark).
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/settings/DesktopIntegration.h"
#include "app/settings/RegistrySettings.h"
#include "platform/System.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class InstalledFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::UseFreshRegistry();
        ASSERT_TRUE(m_Dir.isValid());
    }
    QString Make(const QString& relative)
    {
        const QString path = m_Dir.path() + QLatin1Char('/') + relative;
        if (relative.endsWith(QLatin1Char('/')))
            QDir().mkpath(path);
        else {
            QDir().mkpath(QFileInfo(path).absolutePath());
            testsupport::WriteFile(path, "shipped");
        }
        return path;
    }
    QTemporaryDir m_Dir;
};

} // namespace

TEST_F(InstalledFilesTest, ShippedFilesAreFoundBesideTheProgramOrUnderThePrefix)
{
    Make(QStringLiteral("own/Vollmark-Help.htm"));
    Make(QStringLiteral("own/share/vollmark/Vollmark-Help.htm")); // beside wins
    Make(QStringLiteral("usr/bin/"));
    Make(QStringLiteral("usr/share/vollmark/Vollmark-Help.htm"));
    Make(QStringLiteral("bare/bin/"));
    Make(QStringLiteral("bare/share/vollmark/")); // a data folder without the help document
    const QString root = m_Dir.path() + QLatin1Char('/');
    const struct {
        const char* program;
        const char* shared; // the folder the shipped files are read from
        bool installed;
    } rows[] = {
        {"own/", "own/", false},
        {"usr/bin/", "usr/share/vollmark/", true},
        {"usr/bin", "usr/share/vollmark/", true},
        {"bare/bin/", "bare/bin/", false},
        {"missing/bin/", "missing/bin/", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program);
        const QString program = root + QLatin1String(row.program);
        EXPECT_EQ(DesktopIntegration::SharedDataFolder(program), root + QLatin1String(row.shared));
        EXPECT_EQ(DesktopIntegration::InstalledInPrefix(program), row.installed);
    }
    // The running program (a test in the build) reads them beside itself.
    EXPECT_EQ(DesktopIntegration::SharedDataFolder(), platform::ProgramFolder());
    EXPECT_EQ(DesktopIntegration::HelpDocumentPath(),
              platform::ProgramFolder() + QStringLiteral("Vollmark-Help.htm"));
}

TEST_F(InstalledFilesTest, TheSaveFolderOfAnInstalledProgramIsInTheUsersPicturesFolder)
{
    const QString home = testsupport::PrivateHome();
    Make(QStringLiteral("own/Vollmark-Help.htm"));
    Make(QStringLiteral("usr/bin/"));
    Make(QStringLiteral("usr/share/vollmark/Vollmark-Help.htm"));
    const QString root = m_Dir.path() + QLatin1Char('/');

    // Without a pictures folder of the user's own naming: ~/Pictures.
    QFile::remove(home + QStringLiteral("/.config/user-dirs.dirs"));
    EXPECT_EQ(basRegistrySettings::DefaultTargetFolder(root + QStringLiteral("own/")),
              root + QStringLiteral("own/Temp/"));
    EXPECT_EQ(basRegistrySettings::DefaultTargetFolder(root + QStringLiteral("usr/bin/")),
              home + QStringLiteral("/Pictures/Vollmark/"));
    EXPECT_EQ(DesktopIntegration::PicturesSaveFolder(), home + QStringLiteral("/Pictures/Vollmark/"));

    // The desktop's own name for it (XDG user folders), as xdg-user-dir tells.
    testsupport::WriteFile(home + QStringLiteral("/.config/user-dirs.dirs"),
                           "# written by a test\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(basRegistrySettings::DefaultTargetFolder(root + QStringLiteral("usr/bin/")),
              home + QStringLiteral("/Bilder/Vollmark/"));
    EXPECT_TRUE(QDir(home + QStringLiteral("/Bilder")).exists()) << "a new account's pictures folder is made";
    EXPECT_EQ(basRegistrySettings::DefaultTargetFolder(root + QStringLiteral("own/")),
              root + QStringLiteral("own/Temp/"));
    QFile::remove(home + QStringLiteral("/.config/user-dirs.dirs"));

    // Installed by Setup, whose removal takes the program's folder away: the
    // pictures are kept apart from it, in the pictures folder.
    Make(QStringLiteral("setup/Vollmark"));
    testsupport::WriteFile(root + QStringLiteral("setup/Uninstall.log"), "Tarnwell Setup uninstall log\r\n");
    EXPECT_EQ(basRegistrySettings::DefaultTargetFolder(root + QStringLiteral("setup/")),
              home + QStringLiteral("/Pictures/Vollmark/"));

    // Nothing stored: the running program's default, beside it in a build.
    EXPECT_EQ(basRegistrySettings::LoadTargetFolder(), platform::ProgramFolder() + QStringLiteral("Temp/"));
}
