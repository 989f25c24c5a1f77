// The demonstration command: serves its gallery, crawls it and prints the tree.
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Runs the demonstration program as a child process with a temporary folder as its only argument,
// then checks its exit code, the text it printed and the files it left in that folder. A second
// run passes an option where the folder belongs and must end with exit code 2.
TEST(VollmarkDemo, CrawlsTheSampleGalleryAndPrintsTheTree)
{
    QTemporaryDir dir;
    QProcess demo;
    demo.start(QStringLiteral(VOLLMARK_DEMO), {dir.path()});
    // This is also false when the program could not be started at all, so no separate check of the
    // start is needed.
    ASSERT_TRUE(demo.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(demo.readAllStandardOutput());
    EXPECT_EQ(demo.exitCode(), 0) << out.toStdString() << demo.readAllStandardError().toStdString();
    // The address texts end at the colon, so they match whatever port the gallery is served on.
    for (const char* text :
         {"Page     http://127.0.0.1:", "Picture  coast-dawn.jpg", "Image tree (9 nodes)",
          "  Coast    <http://127.0.0.1:", "      forest-fern.png  (", "6 pictures saved in"})
        EXPECT_TRUE(out.contains(QLatin1String(text))) << text << "\n" << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("banner.png"))) << "Exclude Images Like keeps the banner out";
    const QString pictures = dir.path() + QStringLiteral("/Pictures/");
    EXPECT_TRUE(QFile::exists(pictures + QStringLiteral("coast-dawn.jpg")));
    EXPECT_TRUE(QFile::exists(pictures + QStringLiteral("TreeView.List")));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/registry.db"))) << "a store of its own";
    EXPECT_FALSE(QFile::exists(testsupport::RegistryPath())) << "the user's store is not touched";

    QProcess wrong;
    wrong.start(QStringLiteral(VOLLMARK_DEMO), {QStringLiteral("--help")});
    ASSERT_TRUE(wrong.waitForFinished(10000));
    EXPECT_EQ(wrong.exitCode(), 2);
}
