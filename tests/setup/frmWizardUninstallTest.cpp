// The wizard's pages driven by their buttons: the agreement gate, the
// location page's drives and folder browser, Help and Cancel of the install
// wizard, and the uninstall wizard from its welcome page to the done page,
// with the feedback request at a loopback server and a running copy of the
// product that closes on the close request.
#include "UninstallFixture.h"
#include "WizardDriver.h"
#include "platform/Desktop.h"
#include "platform/SingleInstance.h"
#include "setup/WizardRules.h"
#include "setup/frmWizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using setup::GetSpecialFolder;
using setup::OperatingSystemName;
using setup::ProductSettingsKey;

using namespace setuptest;
using Items = QList<QPair<QString, QString>>;

namespace {

// Makes itself the program's desktop for as long as it lives and takes itself out again when
// destroyed. What the wizard asks to open is noted and reported as opened, so no browser or
// program starts during a test.
class RecordingDesktop final : public platform::IDesktop {
public:
    RecordingDesktop() { platform::SetDesktop(this); }
    ~RecordingDesktop() override { platform::SetDesktop(nullptr); }
    bool Open(const QString& what) override
    {
        opened << what;
        return true;
    }
    QStringList opened;
};

// Adds a recording desktop to the uninstall fixture and the wizard driver. The recorder is a
// member, so it is in place before a test opens its wizard.
class frmWizardPages : public UninstallFixture, protected WizardDriver {
protected:
    // Eight seconds are enough for a running copy that looks for the close request every two
    // seconds; a test of a copy that stays open sets a shorter wait itself.
    void Open(bool uninstall, const QString& setupFolder) { OpenWizard(uninstall, setupFolder, 8000); }
    // Takes the step as the title shows it, counted from 1, whereas WaitForPage counts from 0:
    // Caption(2) belongs to WaitForPage(1).
    QString Caption(int step) const
    {
        return QStringLiteral("%1 (Step %2 of 5)")
            .arg(wizard->UninstallMode() ? "Uninstallation Wizard" : "Installation Wizard")
            .arg(step);
    }

    RecordingDesktop desktop;
};

TEST_F(frmWizardPages, InstallPagesShowTheProduct)
{
    WriteUsualScript({webLine.constData(), "REQUIRED SPACE ON C:=2345678"});
    Open(false, stage);
    EXPECT_EQ(Text("lblHeader"), "Welcome to the\n Tarnwell Tool\nSetup Wizard");
    EXPECT_EQ(Text("lblStep0_Text0"),
              "This wizard will help you to install the newest release of Tool on your "
              "machine.\n\nDoes tool things.\n\nPlease choose your Installation-Type:");
    EXPECT_EQ(Text("Label3_8"),
              "To continue the installation you must agree to the terms and conditions for this product:");
    EXPECT_EQ(Child<QCheckBox>("Check1")->text(), "I AGREE to the terms and conditions for this product");
    EXPECT_FALSE(Child<QPlainTextEdit>("Text1")->toPlainText().isEmpty());
    EXPECT_EQ(Text("lblStep1_Text1"), "Please select the location you wish to install Tool.");
    EXPECT_EQ(Text("Label3_11"), "Your current Operating System is " + OperatingSystemName());
    EXPECT_EQ(Text("Label3_7"), "Required space on the system disk:");
    EXPECT_EQ(Text("Label3_5"), "2.35MB");
    EXPECT_EQ(Text("Label3_1"), "Required free space:");
    // The amount depends on the machine, so the form alone is checked; "[12.5 GB free]" would
    // match.
    EXPECT_TRUE(QRegularExpression(R"(^\[[0-9.,]* (MB|GB) free\]$)").match(Text("Label3_2")).hasMatch())
        << Text("Label3_2").toStdString();
    EXPECT_TRUE(Text("Label3_0").startsWith("Available free space on /"));
}

TEST_F(frmWizardPages, AgreementGatesNextAndBackThenNextDisablesItAgain)
{
    WriteUsualScript();
    Open(false, stage);
    auto* agree = Child<QCheckBox>("Check1");
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(1));
    EXPECT_EQ(wizard->windowTitle(), Caption(2));
    EXPECT_FALSE(Button("cmdNext")->isEnabled());
    // Aims 8 pixels from the left edge at mid-height, where the check mark is, as the middle of a
    // wide box may lie outside its clickable part.
    QTest::mouseClick(agree, Qt::LeftButton, {}, QPoint(8, agree->height() / 2));
    EXPECT_TRUE(agree->isChecked());
    EXPECT_TRUE(Button("cmdNext")->isEnabled());

    Click("cmdBack");
    ASSERT_TRUE(WaitForPage(0));
    // Leaving the agreement page must enable Next again, or the user would be stuck on the welcome
    // page.
    EXPECT_TRUE(Button("cmdNext")->isEnabled());
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(1));
    // Entering the page disables Next whatever the box shows: the gate opens on a click that
    // leaves the box checked, not on the state it was left in.
    EXPECT_TRUE(agree->isChecked());
    EXPECT_FALSE(Button("cmdNext")->isEnabled()) << "even with the box still checked";
    // The box was still checked, so this click clears it and Next stays disabled; the second one
    // sets it and opens the gate. This is why Agree may need two clicks.
    QTest::mouseClick(agree, Qt::LeftButton, {}, QPoint(8, agree->height() / 2));
    EXPECT_FALSE(Button("cmdNext")->isEnabled());
    QTest::mouseClick(agree, Qt::LeftButton, {}, QPoint(8, agree->height() / 2));
    EXPECT_TRUE(Button("cmdNext")->isEnabled());

    // With an unchecked box, Back still leads to a page whose Next works.
    QTest::mouseClick(agree, Qt::LeftButton, {}, QPoint(8, agree->height() / 2));
    Click("cmdBack");
    ASSERT_TRUE(WaitForPage(0));
    EXPECT_TRUE(Button("cmdNext")->isEnabled());

    // Userdefined: Next on the agreement page leads to the location page.
    Click("cmdNext");
    // The box was left unchecked above, so one click is enough here.
    QTest::mouseClick(agree, Qt::LeftButton, {}, QPoint(8, agree->height() / 2));
    // Changed after the welcome page was left, and still followed: the type counts at the moment
    // Next is clicked on the agreement page.
    Child<QComboBox>("cmbInstallationType")->setCurrentIndex(1);
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(2));
    EXPECT_EQ(wizard->windowTitle(), "Installation Wizard (Step 3 of 5)");
    EXPECT_EQ(Button("cmdNext")->text(), "Next >");
}

TEST_F(frmWizardPages, DriveChangeRewritesTheFolder)
{
    WriteUsualScript({"REQUIRED SPACE ON C:=1000000", "REQUIRED SPACE ON LOCAL:=2000000"});
    Open(false, stage);
    auto* folder = Child<QLineEdit>("txtInstallDirectory");
    auto* drives = Child<QComboBox>("Drive1");

    // Replaces the machine's own volumes, so the test behaves the same everywhere and can use
    // Windows drive names.
    wizard->SetDrives({"C:", "D:"});
    folder->setText("C:\\Program Files\\Tool");
    // Changing the drive swaps the drive part of the path and keeps the rest.
    drives->setCurrentText("D:");
    EXPECT_EQ(folder->text(), "D:\\Program Files\\Tool");
    EXPECT_EQ(Text("Label3_0"), "Available free space on D:");
    // The drive installed on needs 2000000 bytes and C: needs 1000000. On D: the first alone
    // counts, giving 2MB; on C: both fall on one drive and add up to 3MB.
    EXPECT_EQ(Text("Label3_3"), "2MB") << "the install drive's requirement only";
    drives->setCurrentText("C:");
    EXPECT_EQ(folder->text(), "C:\\Program Files\\Tool");
    EXPECT_EQ(Text("Label3_3"), "3MB") << "the total on C:";

    wizard->SetDrives({"/", "/mnt/data"});
    folder->setText("/opt/Tool");
    drives->setCurrentText("/mnt/data");
    // For mounted volumes the mount point goes in front, so /opt/Tool becomes /mnt/data/opt/Tool;
    // going back to / takes it off again.
    EXPECT_EQ(folder->text(), "/mnt/data/opt/Tool");
    EXPECT_EQ(Text("Label3_0"), "Available free space on /mnt/data");
    EXPECT_EQ(Text("Label3_3"), "2MB");
    drives->setCurrentText("/");
    EXPECT_EQ(folder->text(), "/opt/Tool");
    EXPECT_EQ(Text("Label3_3"), "3MB") << "the system folder's volume";
}

TEST_F(frmWizardPages, FolderBrowserFillsTheFolder)
{
    WriteUsualScript();
    Open(false, stage);
    QStringList titles;
    QString answer = root.filePath("Chosen");
    // Takes the place of the folder dialog, so nothing blocks the test. It holds titles and answer
    // by reference: changing answer later changes what the next click gets, and both must live as
    // long as the browser is used.
    wizard->SetFolderBrowser([&](QWidget* owner, const QString& title, const QString&) {
        EXPECT_EQ(owner, wizard.get());
        titles << title;
        return answer;
    });
    Click("cmdNext");
    Agree();
    Child<QComboBox>("cmbInstallationType")->setCurrentIndex(1);
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(2));
    Click("Command1");
    EXPECT_EQ(titles, QStringList({"Please choose a folder to install Tool, then click Choose."}));
    EXPECT_EQ(Child<QLineEdit>("txtInstallDirectory")->text(), root.filePath("Chosen"));
    answer.clear(); // cancelled
    Click("Command1");
    // An empty answer means no choice was made, so the field keeps the folder chosen before.
    EXPECT_EQ(Child<QLineEdit>("txtInstallDirectory")->text(), root.filePath("Chosen"));
}

TEST_F(frmWizardPages, HelpNamesTheSupportAddress)
{
    // The address named in the message comes from this script line.
    WriteUsualScript({"SUPPORT ADDRESS=help@tool.example"});
    Open(false, stage);
    Click("cmdHelp");
    ASSERT_EQ(prompt.Messages().size(), 1);
    EXPECT_EQ(prompt.Messages()[0].text, "Please contact help@tool.example");
    EXPECT_EQ(prompt.Messages()[0].buttons, platform::PromptButtons::Ok);
    EXPECT_TRUE(prompt.Messages()[0].title.isEmpty());
}

// Deleting the installation files cannot be taken back, so Cancel asks first.
TEST_F(frmWizardPages, CancelAsksBeforeDeletingTheStagedFiles)
{
    WriteUsualScript();
    Open(false, stage);
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(1));
    // Listed before any answer is given, to show afterwards that No left every file in place.
    const QStringList staged = QDir(stage).entryList(QDir::Files);
    prompt.Script({platform::PromptAnswer::No});
    Click("cmdCancel");
    ASSERT_EQ(prompt.Messages().size(), 1);
    // No is the default: a stray Enter keeps the files.
    EXPECT_EQ(prompt.Messages()[0].buttons, platform::PromptButtons::YesNoDefaultNo);
    EXPECT_EQ(prompt.Messages()[0].text,
              "Cancel the installation of Tool?\n\nSetup will delete its installation "
              "files in " +
                  stage + ", so it cannot be run from there again.");
    // After No the wizard carries on as if Cancel had not been clicked: still open and not ended.
    EXPECT_EQ(ended->size(), 0);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(QDir(stage).entryList(QDir::Files), staged);

    prompt.Script({platform::PromptAnswer::Yes});
    Click("cmdCancel");
    ASSERT_EQ(ended->size(), 1);
    EXPECT_FALSE(wizard->isVisible());
    // Yes deletes the files to be installed but leaves Setup and its data file in the folder.
    EXPECT_EQ(QDir(stage).entryList(QDir::Files), QStringList({"Setup", "Setup.dat"}));
}

// Enter on the welcome page goes on; a second Enter, with Next disabled
// until the agreement is given, does nothing at all.
TEST_F(frmWizardPages, EnterNeverCancels)
{
    WriteUsualScript();
    Open(false, stage);
    const QStringList staged = QDir(stage).entryList(QDir::Files);
    // The key goes to the window, not to a button, so it reaches whichever button is the default,
    // here Next.
    QTest::keyClick(wizard.get(), Qt::Key_Return);
    ASSERT_TRUE(WaitForPage(1));
    for (int i = 0; i < 3; ++i) {
        // Focus is looked up anew in each round because a key may have moved it; with no focus the
        // window gets the keys. Return and the keypad's Enter are separate keys, so both are
        // tried.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : wizard.get(), Qt::Key_Return);
        QTest::keyClick(focus ? focus : wizard.get(), Qt::Key_Enter);
    }
    EXPECT_EQ(ended->size(), 0);
    EXPECT_TRUE(prompt.Messages().isEmpty());
    EXPECT_EQ(QDir(stage).entryList(QDir::Files), staged);
    EXPECT_TRUE(Button("cmdNext")->isDefault());
    // With autoDefault on, a focused Cancel would take over as the button that Enter presses.
    EXPECT_FALSE(Button("cmdCancel")->autoDefault());
    EXPECT_EQ(QApplication::focusWidget(), Child<QCheckBox>("Check1"));
}

// A folder that holds someone's files is used only when the user says so.
TEST_F(frmWizardPages, ANonEmptyFolderIsInstalledIntoOnlyAfterAWarning)
{
    WriteUsualScript();
    // Written before the wizard opens, so the folder already exists with a foreign file in it.
    ASSERT_TRUE(WriteFile(install + "/notes.txt", "mine"));
    Open(false, stage);
    Click("cmdNext");
    Agree();
    Child<QComboBox>("cmbInstallationType")->setCurrentIndex(1);
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(2));
    Child<QLineEdit>("txtInstallDirectory")->setText(install);
    prompt.Script({platform::PromptAnswer::No});
    Click("cmdNext");
    ASSERT_EQ(prompt.Messages().size(), 1);
    // Plain YesNo here, whereas the questions about deleting files or settings have No as their
    // default.
    EXPECT_EQ(prompt.Messages()[0].buttons, platform::PromptButtons::YesNo);
    EXPECT_TRUE(prompt.Messages()[0].text.startsWith("The folder " + install + " is not empty."));
    EXPECT_EQ(wizard->CurrentStep(), 2);
    EXPECT_FALSE(QFileInfo::exists(Installed("Tool")));

    prompt.Script({platform::PromptAnswer::Yes});
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(4));
    EXPECT_TRUE(QFileInfo::exists(Installed("Tool")));
    // The install adds its files beside those already there and leaves them unchanged.
    EXPECT_EQ(ReadFile(install + "/notes.txt"), "mine");
    // No product name is added to the folder: the program lies directly in it.
    EXPECT_EQ(Child<QLineEdit>("txtInstallDirectory")->text(), install) << "the folder as chosen";
}

// A folder chosen on another volume is taken as it is; the drive list follows.
TEST_F(frmWizardPages, AFolderChosenOnAnotherVolumeIsTakenAsItIs)
{
    WriteUsualScript();
    Open(false, stage);
    wizard->SetDrives({"/", "/mnt/data"});
    wizard->SetFolderBrowser(
        [](QWidget*, const QString&, const QString&) { return QString("/mnt/data/apps"); });
    Click("cmdNext");
    Agree();
    Child<QComboBox>("cmbInstallationType")->setCurrentIndex(1);
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(2));
    Click("Command1");
    // The drive list moves because of the folder here, so it must not rewrite the folder as a pick
    // by the user does; that would give /mnt/data/mnt/data/apps.
    EXPECT_EQ(Child<QLineEdit>("txtInstallDirectory")->text(), "/mnt/data/apps");
    // The folder lies below / as well, but the closer mount point is the one selected.
    EXPECT_EQ(Child<QComboBox>("Drive1")->currentText(), "/mnt/data");
    EXPECT_EQ(Text("Label3_0"), "Available free space on /mnt/data");
}

// Captions longer than their place are shown whole, in a smaller font if
// they must be.
TEST_F(frmWizardPages, TheAgreementAndTheFreeSpaceRowAreNotCut)
{
    WriteUsualScript();
    Open(false, stage);
    // Measures the text in the widget's present font, so a font made smaller to fit is taken into
    // account. The margin is width the text cannot use, such as the 20 pixels left for the check
    // mark.
    auto fits = [](QWidget* widget, const QString& text, int margin) {
        return QFontMetrics(widget->font()).horizontalAdvance(text) <= widget->width() - margin;
    };
    auto* agree = Child<QCheckBox>("Check1");
    EXPECT_TRUE(fits(agree, agree->text(), 20)) << agree->width();
    wizard->SetDrives({"/", "/media/someone/A Rather Long Volume Name"});
    Child<QComboBox>("Drive1")->setCurrentIndex(1);
    auto* name = Child<QLabel>("Label3_0");
    auto* amount = Child<QLabel>("Label3_2");
    EXPECT_EQ(name->text(), "Available free space on /media/someone/A Rather Long Volume Name");
    // Whole in a smaller font, or shortened in the middle with the whole
    // text as its tool tip.
    name->grab();
    // Either outcome is accepted, since font sizes differ between machines: the whole text fits,
    // or the tool tip carries it.
    EXPECT_TRUE(fits(name, name->text(), 0) || name->toolTip() == name->text());
    EXPECT_TRUE(fits(amount, amount->text(), 0));
    Child<QComboBox>("Drive1")->setCurrentIndex(0);
    // Paints the label again, so that its font and tool tip belong to the short name before they
    // are checked.
    name->grab();
    EXPECT_TRUE(fits(name, name->text(), 0));
    EXPECT_TRUE(name->toolTip().isEmpty());
    // The name must end before the amount begins, so the two labels in the row do not cover each
    // other.
    EXPECT_LE(name->geometry().right(), amount->geometry().left());
}

// A product that does not close: Retry waits again, Cancel removes nothing.
TEST_F(frmWizardPages, AProductThatWillNotCloseIsNotRemoved)
{
    Install();
    // Holding the lock under the product's name makes the product look as if it were running, and
    // nothing here reacts to the request to close.
    platform::SingleInstanceLock frozen("Tool");
    ASSERT_TRUE(frozen.TryAcquire());
    Open(true, stage);
    // Replaces the eight seconds set by Open, because this wait runs to its end twice.
    wizard->SetCloseWait(100);
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(1));
    // Drops what the welcome page said about the running product, so the count below covers the
    // removal alone.
    prompt.Clear();
    // Retry starts a second wait, which fails as well and asks again; Cancel then gives up. That
    // makes exactly two messages.
    prompt.Script({platform::PromptAnswer::Retry, platform::PromptAnswer::Cancel});
    Click("cmdNext");
    ASSERT_EQ(prompt.Messages().size(), 2);
    for (const auto& message : prompt.Messages()) {
        EXPECT_EQ(message.buttons, platform::PromptButtons::RetryCancel);
        EXPECT_TRUE(message.text.startsWith("Tool is still running.")) << message.text.toStdString();
    }
    // Giving up returns to the same page with the wizard still open, so the user can close the
    // product and click Next again.
    EXPECT_EQ(wizard->CurrentStep(), 1);
    EXPECT_EQ(ended->size(), 0);
    EXPECT_TRUE(QFileInfo::exists(Installed("Tool")));
    EXPECT_TRUE(site.Requests().isEmpty()) << "no feedback for a removal that did not happen";
}

// The done page says which folder stayed, and why.
TEST_F(frmWizardPages, TheDonePageNamesAKeptFolder)
{
    Install();
    ASSERT_TRUE(WriteFile(install + "/notes.txt", "mine"));
    Open(true, stage);
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(1));
    Click("cmdNext");
    ASSERT_TRUE(WaitForPage(4));
    // The reason follows the usual sentence after a blank line; when the whole folder is removed,
    // that sentence stands alone.
    EXPECT_EQ(Text("Label1_2"), "The removal of Tool is complete.\n\nThe folder " + install +
                                    " was kept: it holds files that Setup did not install.");
    EXPECT_EQ(ReadFile(install + "/notes.txt"), "mine");
    EXPECT_FALSE(QFileInfo::exists(Installed("Tool")));
}

TEST_F(frmWizardPages, UninstallFromWelcomeToDone)
{
    Install();
    QProcess product;
    // Hands on the environment as it is now, so that the product and the wizard work with the same
    // settings.
    product.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    product.start(QStringLiteral(TW_STANDIN), {"Tool"});
    // Its first output shows that the product is up; without this wait the wizard could look for a
    // running copy too early.
    ASSERT_TRUE(product.waitForReadyRead(10000));

    Open(true, stage);
    EXPECT_EQ(wizard->windowTitle(), Caption(1));
    EXPECT_EQ(Text("lblUnHeader"), "Welcome to the\n Tarnwell Tool\nUninstall Wizard");
    EXPECT_EQ(Text("lblUnStep0_Text0"),
              "This wizard will help you to uninstall Tool from your machine.\n\nDoes tool "
              "things.\n\nIf you are sure you want to REMOVE Tool from your computer then "
              "press Next >");
    // Next on the welcome page is what finds the running copy, tells the user and asks the copy to
    // close.
    Click("cmdNext");
    ASSERT_EQ(prompt.Messages().size(), 1);
    EXPECT_EQ(prompt.Messages()[0].text, "Please close Tool first.");
    ASSERT_TRUE(WaitForPage(1));
    EXPECT_EQ(wizard->windowTitle(), Caption(2));
    // The running copy obeys within its two-second poll.
    EXPECT_TRUE(product.waitForFinished(6000));
    // Exit code 0 shows that the copy ended by itself.
    EXPECT_EQ(product.exitCode(), 0);

    QTest::mouseClick(Child<QLabel>("Label5"), Qt::LeftButton);
    // The recorder holds the address instead of a browser opening it.
    EXPECT_EQ(desktop.opened, QStringList({site.Url("/faq.htm")}));
    Child<QPlainTextEdit>("Text2")->setFocus();
    // The spaces and the & would break a form field if sent as they are; the reason must arrive
    // unchanged.
    QTest::keyClicks(Child<QPlainTextEdit>("Text2"), "It is slow & big");
    QTest::keyClicks(Child<QLineEdit>("Text3"), "me@example.org");
    // This option is what turns EmailWhenFixed to True in the request checked below.
    QTest::mouseClick(Child<QRadioButton>("Option1_0"), Qt::LeftButton);
    // The product left its settings on its way out: the one question about
    // them, with No (keep them) as its default; here the user says Yes.
    prompt.Script({platform::PromptAnswer::Yes});
    Click("cmdNext");
    // The first message is the one about closing the product, so the question about the settings
    // is the second.
    ASSERT_EQ(prompt.Messages().size(), 2);
    EXPECT_EQ(prompt.Messages()[1].buttons, platform::PromptButtons::YesNoDefaultNo);
    EXPECT_TRUE(prompt.Messages()[1].text.startsWith("Also delete your Tool settings"))
        << prompt.Messages()[1].text.toStdString();
    // Removal and feedback are done within the one click, which takes the step from 1 to 4.
    EXPECT_EQ(wizard->CurrentStep(), 4);
    ASSERT_TRUE(WaitForPage(4));
    EXPECT_EQ(wizard->windowTitle(), "Uninstallation Wizard (Step 5 of 5)");
    EXPECT_EQ(Button("cmdNext")->text(), "Finish");
    EXPECT_EQ(Text("Label1_3"), "Thank you for trying our products!");
    EXPECT_EQ(Text("Label1_2"), "The removal of Tool is complete.");
    EXPECT_EQ(Child<QComboBox>("cmbInstallationType")->currentIndex(), 0);

    // Compared as a list, so the order of the fields counts as well as their values.
    const Items expected = {{"AppName", "Tool"},
                            {"AppVer", "1.0"},
                            {"InstallDate", "12-31-24"},
                            {"EmailWhenFixed", "True"},
                            {"EmailAddress", "me@example.org"},
                            {"Reason", "It is slow & big"}};
    EXPECT_EQ(FeedbackItems(), expected);
    // Nothing foreign was in the folder, so the folder itself goes too; a folder with other files
    // is kept.
    EXPECT_FALSE(QFileInfo::exists(install));
    EXPECT_FALSE(FullRegistry::ListSubKeyNames(FullRegistry::HKEY_CURRENT_USER, "Software\\Tarnwell")
                     .contains("Tool"));

    // Finish ends the program and starts, opens or makes nothing.
    Click("cmdNext");
    ASSERT_EQ(ended->size(), 1);
    EXPECT_EQ(ended->first().first().toInt(), 0);
    // Still the one page opened from the link earlier; Finish added nothing.
    EXPECT_EQ(desktop.opened.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(GetSpecialFolder(0) + "/Tool.desktop"));
}

TEST_F(frmWizardPages, UninstallWithoutAReasonSendsNothingAndASecondRemovalStillEnds)
{
    Install();
    // The second round starts with the product already removed and must still reach the last page
    // and end normally.
    for (int run = 0; run < 2; ++run) {
        Open(true, stage);
        // An address without a reason is not enough for a request to be sent.
        QTest::keyClicks(Child<QLineEdit>("Text3"), "me@example.org");
        Click("cmdNext");
        ASSERT_TRUE(WaitForPage(1));
        Click("cmdNext");
        ASSERT_TRUE(WaitForPage(4)) << "run " << run;
        EXPECT_EQ(Text("Label1_2"), "The removal of Tool is complete.");
        Click("cmdNext");
        // Open makes a new wizard and a new spy in each round, so the count starts from 0 again.
        EXPECT_EQ(ended->size(), 1);
    }
    EXPECT_TRUE(site.Requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(install));
}

TEST_F(frmWizardPages, UninstallRefusedEndsWithoutTheDonePage)
{
    Install();
    // The removal takes its folder from this value, so pointing it at the home folder brings about
    // the refusal.
    ASSERT_TRUE(FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, ProductSettingsKey("Tool"),
                                          "InstallDirectory", QDir::homePath()));
    Open(true, stage);
    Click("cmdNext");
    // No wait is needed between the two clicks, as the step changes within the first one.
    Click("cmdNext");
    ASSERT_EQ(ended->size(), 1);
    // A refusal ends the program with code 1, where a finished removal waits on the last page for
    // Finish and ends with 0.
    EXPECT_EQ(ended->first().first().toInt(), 1);
    EXPECT_TRUE(prompt.Messages().last().text.endsWith("Nothing was removed."));
    EXPECT_TRUE(QFileInfo::exists(Installed("Tool")));
}

} // namespace
