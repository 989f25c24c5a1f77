/*
 * Tests the wizard window without loading a setup script, so walking its pages neither installs
 * nor removes anything. It covers the command line that selects uninstalling, the fixed layout,
 * the page walk and Cancel, and separately the default button of a message box. The window tests
 * run once per mode, with the bool parameter true for uninstalling. A click changes the current
 * step at once, while a timer shows the matching page a little later. Tests therefore click, wait
 * for the shown step and then check the whole window with one shared helper.
 */
#include "setup/frmWizard.h"
#include "FindChild.h"
#include "controls/GroupFrame.h"
#include "controls/Twips.h"
#include "platform/gui/WidgetPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using controls::GroupFrame;
namespace Twips = controls::Twips;

namespace {

struct CommandLineRow {
    QStringList arguments;
    bool uninstall;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of the row. A failing
// row then prints as "/q /Uninstall" -> uninstall instead of raw bytes.
void PrintTo(const CommandLineRow& row, std::ostream* os)
{
    *os << '"' << row.arguments.join(QLatin1Char(' ')).toStdString() << "\" -> "
        << (row.uninstall ? "uninstall" : "install");
}

class frmWizardCommandLine : public ::testing::TestWithParam<CommandLineRow> {};

TEST_P(frmWizardCommandLine, UninstallAnywhereInAnyCase)
{
    EXPECT_EQ(frmWizard::IsUninstallCommandLine(GetParam().arguments), GetParam().uninstall)
        << GetParam().arguments.join(' ').toStdString();
}

// The word counts wherever it stands inside a single argument, whatever comes before or after it,
// so even a log file name containing it selects uninstalling. It is not pieced together from two
// arguments, and a word one letter short does not count.
INSTANTIATE_TEST_SUITE_P(
    Rows, frmWizardCommandLine,
    ::testing::Values(CommandLineRow{{}, false}, CommandLineRow{{"/Uninstall"}, true},
                      CommandLineRow{{"/UNINSTALL"}, true}, CommandLineRow{{"/uninstall"}, true},
                      CommandLineRow{{"-uNiNsTaLl"}, true}, CommandLineRow{{"/q", "/Uninstall"}, true},
                      CommandLineRow{{"/Uninstall", "/q"}, true}, CommandLineRow{{"/install"}, false},
                      CommandLineRow{{"/Uninstal"}, false}, CommandLineRow{{"/Un", "install"}, false},
                      CommandLineRow{{"/log:uninstall.txt"}, true}));

// One wizard per test, shown, in the mode the test asks for.
class frmWizardTest : public ::testing::TestWithParam<bool> {
protected:
    // Returns once the window is exposed, which can be before the first page is shown; tests that
    // look at pages call WaitForPage(0) next.
    void Open(bool uninstall)
    {
        wizard = std::make_unique<frmWizard>(uninstall);
        wizard->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    }

    template <typename T> T* Child(const QString& name) { return testsupport::Child<T>(wizard.get(), name); }
    QPushButton* Button(const char* name) { return Child<QPushButton>(QString::fromLatin1(name)); }
    GroupFrame* Page(bool uninstall, int step)
    {
        // The mode picks the name pattern: step 2 gives frmUnStep_2 for uninstalling and frmStep_2
        // for installing.
        return Child<GroupFrame>(QString::fromLatin1(uninstall ? "frmUnStep_%1" : "frmStep_%1").arg(step));
    }

    // Waits until the timer has shown the page of the current step.
    bool WaitForPage(int step)
    {
        // Runs the event loop while it polls, which the page timer needs in order to fire; gives
        // false after two seconds.
        return QTest::qWaitFor([&] { return wizard->ShownStep() == step; }, 2000);
    }

    // Exactly page `step` of the wizard's mode can be seen, at its place;
    // every other page is hidden and shrunk to a point.
    void ExpectOnlyPage(int step)
    {
        const bool mode = wizard->UninstallMode();
        // One window holds the pages of both modes, so all ten are looked at, not just the five of
        // its own mode.
        for (bool pagesMode : {false, true}) {
            for (int i = 0; i <= frmWizard::LastStep; ++i) {
                GroupFrame* page = Page(pagesMode, i);
                ASSERT_NE(page, nullptr);
                const bool shown = pagesMode == mode && i == step;
                EXPECT_EQ(page->isVisible(), shown) << page->objectName().toStdString();
                if (shown) {
                    EXPECT_EQ(page->geometry(), Twips::ToPixels(4480, 0, 5224, 4215));
                }
                EXPECT_TRUE(page->Caption().isEmpty());
            }
        }
        const QString prefix = mode ? "Uninstallation Wizard" : "Installation Wizard";
        // Steps count from 0 but the title counts from 1, so step 2 reads "Step 3 of 5".
        EXPECT_EQ(wizard->windowTitle(), QStringLiteral("%1 (Step %2 of 5)").arg(prefix).arg(step + 1));
        EXPECT_EQ(Child<QProgressBar>("barSteps")->value(), step);
        EXPECT_EQ(Button("cmdNext")->text(), step == 4 ? QStringLiteral("Finish") : QStringLiteral("Next >"));
        // No way back from the work page or the last one: the work is done.
        EXPECT_EQ(Button("cmdBack")->isVisible(), step != 0 && step < 3);
        // Hiding alone would not be enough: click() still works on a hidden button, but does
        // nothing on a disabled one.
        EXPECT_EQ(Button("cmdBack")->isEnabled(), step != 0 && step < 3);
    }

    // Clicks the agreement box until it is left checked, which enables Next.
    void Agree()
    {
        auto* box = Child<QCheckBox>("Check1");
        box->click();
        // If the box was checked before, the first click cleared it and this one sets it again.
        if (!box->isChecked())
            box->click();
    }

    std::unique_ptr<frmWizard> wizard;
};

} // namespace

// A question whose Yes cannot be taken back has No as its default button: a
// stray Enter answers No.
TEST(WidgetPromptDefaults, EnterAnswersTheDefaultButton)
{
    platform::WidgetPrompt prompt(QStringLiteral("Setup"));
    struct Row {
        platform::PromptButtons buttons;
        platform::PromptAnswer enter;
    };
    for (const Row& row : {Row{platform::PromptButtons::YesNoDefaultNo, platform::PromptAnswer::No},
                           Row{platform::PromptButtons::Ok, platform::PromptAnswer::Ok}}) {
        // Message does not return until the box is answered, so the key press is queued beforehand
        // and runs from the event loop that the box starts. It polls first, since the box may not
        // be up when the timer fires.
        QTimer::singleShot(0, [] {
            (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 2000);
            // Looked up again because the wait may have run out with no box open; then no key is
            // sent.
            if (QWidget* box = QApplication::activeModalWidget())
                QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(prompt.Message(QStringLiteral("Delete?"), row.buttons, QString()), row.enter);
    }
}

TEST(frmWizardCaption, ByModeBeforeThePagesAreShown)
{
    // These windows are never shown, so no page has set a title yet. Installing starts with a
    // title of its own, uninstalling with the prefix its pages use later.
    EXPECT_EQ(frmWizard(false).windowTitle(), QStringLiteral("Setup"));
    EXPECT_EQ(frmWizard(true).windowTitle(), QStringLiteral("Uninstallation Wizard"));
    EXPECT_EQ(frmWizard(false).objectName(), QStringLiteral("frmWizard"));
}

TEST_P(frmWizardTest, FixedSizeWithoutMinimiseOrMaximise)
{
    Open(GetParam());
    const QSize size(Twips::ToPixels(9510), Twips::ToPixels(5340));
    EXPECT_EQ(wizard->size(), size);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(wizard->minimumSize(), size);
    EXPECT_EQ(wizard->maximumSize(), size);
    EXPECT_FALSE(wizard->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(wizard->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_P(frmWizardTest, ControlsAtTheirDesignedPlaces)
{
    Open(GetParam());
    struct Row {
        const char* name;
        const char* text;
        QRect twips;
    };
    // The last button ends at 8100 + 1095 = 9195 of the window's 9510 twips, and the row at 4800 +
    // 375 = 5175 of 5340.
    const Row rows[] = {
        {"cmdBack", "< Back", {4140, 4800, 1095, 375}},
        {"cmdNext", "Next >", {5340, 4800, 1095, 375}},
        {"cmdCancel", "Cancel", {6900, 4800, 1095, 375}},
        {"cmdHelp", "Help", {8100, 4800, 1095, 375}},
    };
    for (const Row& row : rows) {
        QPushButton* button = Button(row.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromLatin1(row.text)) << row.name;
        EXPECT_EQ(button->geometry(),
                  Twips::ToPixels(row.twips.x(), row.twips.y(), row.twips.width(), row.twips.height()))
            << row.name;
        // Every button lies fully inside the window.
        EXPECT_TRUE(wizard->rect().contains(button->geometry())) << row.name;
    }

    auto* picture = Child<QWidget>("picBackground");
    ASSERT_NE(picture, nullptr);
    // At 9540 twips the background is slightly wider than the window's 9510, so it covers the full
    // width; it ends at 4575, above the buttons at 4800.
    EXPECT_EQ(picture->geometry(), Twips::ToPixels(0, 0, 9540, 4575));
    EXPECT_EQ(picture->palette().color(QPalette::Window), QColor(Qt::white));
    // A plain child widget paints its palette's window colour just when this is on; without it the
    // white would not show.
    EXPECT_TRUE(picture->autoFillBackground());

    auto* bar = Child<QProgressBar>("barSteps");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), Twips::ToPixels(120, 4200, 9315, 255));
    EXPECT_EQ(bar->maximum(), 4);
    EXPECT_EQ(bar->value(), 0);

    auto* timer = Child<QTimer>("tmrStep");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 10);
    EXPECT_TRUE(timer->isActive());

    // The pages are children of the background, so their positions are relative to it and not to
    // the window.
    for (bool mode : {false, true})
        for (int i = 0; i <= 4; ++i)
            EXPECT_EQ(Page(mode, i)->parentWidget(), picture);
}

TEST_P(frmWizardTest, TimerShowsTheFirstPage)
{
    // Built without Open, so that both steps can be read before the event loop has run.
    wizard = std::make_unique<frmWizard>(GetParam());
    EXPECT_EQ(wizard->CurrentStep(), 0);
    // The shown step starts at 4, different from the current step 0, so the first page still
    // counts as one to be shown.
    EXPECT_EQ(wizard->ShownStep(), 4);
    wizard->show();
    ASSERT_TRUE(WaitForPage(0));
    ExpectOnlyPage(0);
}

TEST_P(frmWizardTest, NextAndBackMoveThroughThePages)
{
    Open(GetParam());
    ASSERT_TRUE(WaitForPage(0));
    struct Step {
        const char* button;
        int page;
    };
    // Back on the first page and Next on the last leave the step as it is;
    // so does Back once the work page is reached.
    const Step walk[] = {{"cmdNext", 1}, {"cmdBack", 0}, {"cmdBack", 0}, {"cmdNext", 1}, {"cmdNext", 2},
                         {"cmdNext", 3}, {"cmdBack", 3}, {"cmdNext", 4}, {"cmdNext", 4}, {"cmdBack", 4}};
    int previous = 0;
    for (const Step& step : walk) {
        // Installing disables Next on page 1 until the agreement is given, and a click on the
        // disabled button would leave the step at 1. Uninstalling has no such gate.
        if (!GetParam() && wizard->CurrentStep() == 1 && QString(step.button) == "cmdNext")
            Agree();
        Button(step.button)->click();
        EXPECT_EQ(wizard->CurrentStep(), step.page) << step.button;
        ASSERT_TRUE(WaitForPage(step.page)) << step.button << " to page " << step.page;
        ExpectOnlyPage(step.page);
        // When a click leaves the step alone, the previous page is the one still shown, so its
        // size must not be checked.
        if (previous != step.page) {
            EXPECT_EQ(Page(GetParam(), previous)->geometry(), QRect(0, 0, 1, 1));
        }
        previous = step.page;
    }
}

// With no script loaded, Cancel closes at once without a question.
TEST_P(frmWizardTest, CancelClosesTheWindow)
{
    Open(GetParam());
    ASSERT_TRUE(WaitForPage(0));
    QTest::mouseClick(Button("cmdCancel"), Qt::LeftButton);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_FALSE(Child<QTimer>("tmrStep")->isActive());
}

// The generator turns the bool into a readable ending, such as
// frmWizardTest.CancelClosesTheWindow/Install.
INSTANTIATE_TEST_SUITE_P(Modes, frmWizardTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Uninstall" : "Install"; });
