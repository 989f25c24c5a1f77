// The compiler window offscreen: Start through its button writes the
// compiled file and reports it; the shown state follows the compiler.
#include "app/linktools/frmCompile.h"
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "app/linkhistory/OldLinks.h"
#include "platform/Desktop.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using linkhistory::OldLinks;

namespace {

TEST(frmCompileTest, StartCompilesAndTheWindowShowsTheState)
{
    testsupport::ScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    QFile old(folder + "OldLinks.List");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(
        "http://a.test/gallery/1.html\r\nhttp://a.test/gallery/2.html\r\nhttp://a.test/gallery/3.html\r\n");
    old.close();
    OldLinks links([&] { return folder; });
    links.RecordVisitedLink(QStringLiteral("http://b.test/new.html"));

    frmCompile* w = frmCompile::CompileOldLinks(links, folder);
    QPointer<frmCompile> alive(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vollmark Old Links Compile"));
    // The new link was saved and both files backed up before the window opened.
    EXPECT_TRUE(QFile::exists(folder + "Backup_OldLinks.List"));
    EXPECT_EQ(links.NewList().Count(), 0);
    EXPECT_EQ(w->findChild<QLabel*>("Label1")->text(), QStringLiteral("0%"));
    EXPECT_EQ(w->findChild<QLineEdit*>("Text1")->text(), QStringLiteral("0"));
    EXPECT_FALSE(w->findChild<QLabel*>("Label4")->isVisible());
    EXPECT_FALSE(w->findChild<QLabel*>("Label5")->isVisible());

    QSignalSpy compiled(w, &frmCompile::Compiled);
    QTest::mouseClick(w->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    EXPECT_EQ(compiled.count(), 1);
    EXPECT_EQ(w->findChild<QLabel*>("Label1")->text(), QStringLiteral("100%"));
    QStringList back = OldLinks::ReadCompiledLinks(folder + "CompiledOldLinks.List");
    back.sort();
    EXPECT_EQ(back, (QStringList{"http://a.test/gallery/1.html", "http://a.test/gallery/2.html",
                                 "http://a.test/gallery/3.html", "http://b.test/new.html"}));

    // Typing a back count shows the head and tail of the first item shown.
    w->Compiler().ShowItems({"http://a.test/gallery/1.html", "http://c.test/x"});
    QLineEdit* text1 = w->findChild<QLineEdit*>("Text1");
    text1->selectAll();
    QTest::keyClicks(text1, "1");
    EXPECT_EQ(w->findChild<QLineEdit*>("Text3")->text(), QStringLiteral("http://a.test"));
    EXPECT_EQ(w->findChild<QLineEdit*>("Text2")->text(), QStringLiteral("gallery/1.html"));
    QListWidget* list1 = w->findChild<QListWidget*>("List1");
    ASSERT_EQ(list1->count(), 2);
    EXPECT_TRUE(list1->item(0)->isSelected());
    EXPECT_FALSE(list1->item(1)->isSelected());
    EXPECT_FALSE(w->findChild<QLabel*>("Label5")->isVisible());
    text1->selectAll();
    QTest::keyClicks(text1, "0");
    EXPECT_EQ(w->findChild<QLineEdit*>("Text3")->text(), QStringLiteral("http://a.test/gallery"));
    EXPECT_TRUE(w->findChild<QLabel*>("Label5")->isVisible()); // the head has a group: "Found"

    QTest::mouseClick(w->findChild<QPushButton*>("Command3"), Qt::LeftButton);
    EXPECT_FALSE(w->findChild<QPushButton*>("Command3")->isEnabled());
    if (!qEnvironmentVariableIsEmpty("VOLLMARK_SHOT"))
        w->grab().save(qEnvironmentVariable("VOLLMARK_SHOT") + "/frmCompile.png");
    w->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
}

} // namespace

// Opened from the main window, the compiler stands centred on it.
TEST(frmCompilePlace, OpensCentredOnItsWindow)
{
    testsupport::ScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    OldLinks links([&] { return folder; });
    QWidget owner;
    owner.setGeometry(150, 100, 500, 400);
    owner.show();
    frmCompile* w = frmCompile::CompileOldLinks(links, folder, &owner);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_LE((w->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 4);
    w->close();
}
