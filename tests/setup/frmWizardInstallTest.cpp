// The install wizard driven by its buttons over a real staging folder.
#include "InstallFixture.h"
#include "WizardDriver.h"
#include "platform/DesktopEntry.h"
#include "setup/frmWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using setup::InstallEngine;

using namespace setuptest;

namespace {

// The folders, script writer and scripted prompts come from InstallFixture, the window and its
// helpers from WizardDriver. Bases are destroyed in reverse order, so the wizard is gone before
// the folders and prompts it was opened on.
class frmWizardInstall : public InstallFixture, protected WizardDriver {
protected:
    void Open() { OpenWizard(false, stage); }
    // Dereferences the wizard's engine pointer unchecked, so a test calls this after Open.
    InstallEngine& Engine() { return *wizard->Engine(); }
};

TEST_F(frmWizardInstall, ScriptFillsThePages)
{
    // The two needs are byte counts, shown in decimal units with at most two places: 2345678
    // becomes 2.35MB and 1500000000 becomes 1.5GB.
    WriteUsualScript({"REQUIRED SPACE ON C:=2345678", "REQUIRED SPACE ON LOCAL:=1500000000"});
    Open();
    auto* types = Child<QComboBox>("cmbInstallationType");
    ASSERT_EQ(types->count(), 3);
    EXPECT_EQ(types->currentText(), "Auto-Installation");
    EXPECT_EQ(Child<QLineEdit>("txtInstallDirectory")->text(), "/nowhere");
    EXPECT_EQ(Text("Label3_5"), "2.35MB");
    EXPECT_EQ(Text("Label3_4"), "1.5GB");
    // A full bar stands at 99 for the overall progress and at 49 for the other one, not at 100.
    EXPECT_EQ(Child<QProgressBar>("Xp_ProgressBar2")->maximum(), 99);
    EXPECT_EQ(Child<QProgressBar>("Xp_ProgressBar1")->maximum(), 49);
}

TEST_F(frmWizardInstall, AutoInstallationCopiesFromTheAgreementPage)
{
    WriteUsualScript();
    Open();
    Child<QLineEdit>("txtInstallDirectory")->setText(install);
    // The answer has to be queued before the Next on the agreement page, because the whole install
    // runs inside that click.
    prompt.Script({platform::PromptAnswer::Yes});
    Next();
    ASSERT_TRUE(WaitForPage(1));
    Agree();
    Next();
    // With Auto-Installation one Next goes from step 1 straight to step 4, past the location page.
    // The step is already changed when the click returns; the page itself follows later, hence the
    // separate wait.
    EXPECT_EQ(wizard->CurrentStep(), 4);
    ASSERT_TRUE(WaitForPage(4));
    EXPECT_EQ(wizard->windowTitle(), "Installation Wizard (Step 5 of 5)");
    EXPECT_TRUE(QFileInfo::exists(Installed("Tool")));

    // What the copy page showed last, and the finish page.
    EXPECT_EQ(Text("Label3_10"), "Total Progress 4 of 4");
    // The labels of the copy page keep their last text after the page is left, so the final file,
    // number 4 of 4, can still be read here.
    EXPECT_EQ(Text("Label3_9"), "Copying file:  Setup.dat to " + install);
    EXPECT_EQ(Child<QProgressBar>("Xp_ProgressBar1")->value(), 49);
    // The expected value is capped at the bar's maximum: a total of 60 would be expected as 60, a
    // total of 120 as 99.
    EXPECT_EQ(Child<QProgressBar>("Xp_ProgressBar2")->value(),
              std::min(wizard->Engine()->TotalProgress(), 99));
    EXPECT_EQ(Text("Label1_0"), "The installation of Tool is complete.");
    EXPECT_EQ(Text("Label1_1"), "Thank you for your support,\nTarnwell");
    EXPECT_EQ(Child<QCheckBox>("Check2_0")->text(), "&Start Tool now.");
    EXPECT_EQ(Child<QCheckBox>("Check2_1")->text(), "Show Tool &Help now.");
    for (const char* name : {"Check2_0", "Check2_1", "Check2_2"}) {
        EXPECT_TRUE(Child<QCheckBox>(name)->isVisible()) << name;
        EXPECT_TRUE(Child<QCheckBox>(name)->isChecked()) << name;
        // Unchecked before Finish, so that ending the wizard is not also asked to do what the
        // captions offer, such as starting the program.
        Child<QCheckBox>(name)->setChecked(false);
    }

    Next(); // Finish
    ASSERT_EQ(ended->size(), 1);
    // The signal's first argument is 0 after a completed install and 1 in the test with a missing
    // file.
    EXPECT_EQ(ended->first().first().toInt(), 0);
    EXPECT_FALSE(wizard->isVisible());
}

TEST_F(frmWizardInstall, UserdefinedInstallationStopsOnTheLocationPage)
{
    WriteUsualScript();
    Open();
    // Index 1 is the userdefined type, which makes Next on the agreement page stop at step 2
    // instead of installing.
    Child<QComboBox>("cmbInstallationType")->setCurrentIndex(1);
    Next();
    Agree();
    Next();
    ASSERT_TRUE(WaitForPage(2));
    EXPECT_EQ(wizard->Engine()->InstallFolder(), "") << "no pass from the agreement page";
    Child<QLineEdit>("txtInstallDirectory")->setText("relative/Tool");
    Next();
    // A folder without a root is a mistake the user can mend, so the wizard shows one message and
    // stays on the page, without ending the program.
    EXPECT_EQ(wizard->CurrentStep(), 2);
    EXPECT_EQ(MessageTexts(), QStringList({"Please specify a drive for this software to be installed on."}));
    EXPECT_TRUE(ended->isEmpty());

    // The trailing slash must not matter: the file is looked for below the same folder afterwards.
    Child<QLineEdit>("txtInstallDirectory")->setText(install + "/");
    prompt.Script({platform::PromptAnswer::Yes});
    Next();
    EXPECT_EQ(wizard->CurrentStep(), 4);
    EXPECT_TRUE(QFileInfo::exists(Installed("Tool")));
}

TEST_F(frmWizardInstall, MissingStagedFileEndsTheProgram)
{
    // Both files are listed but the message below names Missing alone, so the entry before it was
    // found.
    WriteScript({"LOCAL=Tool", "LOCAL=Missing"});
    Open();
    Child<QLineEdit>("txtInstallDirectory")->setText(install);
    prompt.Script({platform::PromptAnswer::Yes});
    Next();
    Agree();
    Next();
    // The end comes inside the click, so there is nothing to wait for. Unlike a bad folder, a
    // missing file closes the wizard with code 1.
    ASSERT_EQ(ended->size(), 1);
    EXPECT_EQ(ended->first().first().toInt(), 1);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_TRUE(MessageTexts().last().startsWith("Cannot find Missing."));
}

// Once installed there is no going back: Back, Back, Next on the finish
// page neither leaves it nor runs the pass again on the emptied stage.
TEST_F(frmWizardInstall, BackAfterTheInstallDoesNotRunItAgain)
{
    WriteUsualScript();
    Open();
    Child<QLineEdit>("txtInstallDirectory")->setText(install);
    prompt.Script({platform::PromptAnswer::Yes});
    Next();
    Agree();
    Next();
    ASSERT_TRUE(WaitForPage(4));
    // Drops the messages of the install itself, so the check for no messages below covers just the
    // clicks that follow.
    prompt.Clear();
    EXPECT_FALSE(Button("cmdBack")->isVisible());
    Button("cmdBack")->click(); // even if it could be reached
    Button("cmdBack")->click();
    EXPECT_EQ(wizard->CurrentStep(), 4);
    Next(); // Finish, not a second pass
    EXPECT_EQ(ended->size(), 1);
    // Lets events run for 50 ms, so that a late page change or message would arrive before the
    // checks.
    QTest::qWait(50);
    EXPECT_EQ(wizard->ShownStep(), 4);
    EXPECT_TRUE(prompt.Messages().isEmpty()) << MessageTexts().join('\n').toStdString();
    EXPECT_EQ(Child<QProgressBar>("Xp_ProgressBar2")->value(), 99) << "the overall bar ends full";
}

// The folder page refuses a folder the removal could not take back, with
// the reason, and stays.
TEST_F(frmWizardInstall, TheLocationPageRefusesTheHomeFolder)
{
    WriteUsualScript();
    Open();
    Child<QComboBox>("cmbInstallationType")->setCurrentIndex(1);
    Next();
    Agree();
    Next();
    ASSERT_TRUE(WaitForPage(2));
    Child<QLineEdit>("txtInstallDirectory")->setText("~");
    // Yes is queued twice, so the refusal does not come from a question answered No.
    prompt.Script({platform::PromptAnswer::Yes, platform::PromptAnswer::Yes});
    Next();
    EXPECT_EQ(wizard->CurrentStep(), 2);
    ASSERT_FALSE(prompt.Messages().isEmpty());
    EXPECT_EQ(prompt.Messages().last().text,
              "Setup cannot install Tool into " + QDir::homePath() +
                  ": it is your home folder or holds it, so removing Tool later could not delete it safely. "
                  "Please choose another folder.");
    // The refusal comes before anything is copied: no program below the home folder, and the
    // staged file still in its place.
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/Tool"));
    EXPECT_TRUE(QFileInfo::exists(Staged("Tool")));
}

// A "%" in the install folder is no field code of the menu entry: the entry
// starts the program in that folder.
TEST_F(frmWizardInstall, APercentSignInTheFolderStaysInTheMenuEntry)
{
    // The name gathers characters that are special in an Exec value: the percent sign starts a
    // field code, the space separates arguments, and the dollar sign and backtick need escaping.
    install = root.filePath("100% Tool $HOME `x`");
    WriteUsualScript();
    Open();
    Child<QLineEdit>("txtInstallDirectory")->setText(install);
    prompt.Script({platform::PromptAnswer::Yes});
    Next();
    Agree();
    Next();
    ASSERT_TRUE(WaitForPage(4));
    QString exec;
    // Without an Exec key the string stays empty and the next check fails.
    for (const auto& [key, value] : platform::ReadDesktopEntry(Engine().ApplicationEntry()))
        if (key == "Exec")
            exec = value;
    EXPECT_TRUE(exec.contains("100%% Tool")) << exec.toStdString();
    // Splitting must undo both the quoting and the doubled percent sign, giving one argument; a
    // space left unquoted would give several.
    EXPECT_EQ(platform::SplitDesktopExec(exec), QStringList({Installed("Tool")}));
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // The checks above have already run by now, and a failure among them still fails the test
    // despite the skip.
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
    QProcess validate;
    // Merges the error output into the normal one, so readAll below prints whatever the validator
    // complained about.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {Engine().ApplicationEntry()});
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
}

} // namespace
