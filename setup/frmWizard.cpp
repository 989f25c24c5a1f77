#include "frmWizard.h"

#include "InstallEngine.h"
#include "SetupScript.h"
#include "controls/GroupFrame.h"
#include "controls/Twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

using controls::GroupFrame;
namespace Twips = controls::Twips;

namespace {

// Designed sizes, in twips, except where said.
constexpr int kWindowWidth = 9510;
constexpr int kWindowHeight = 5340;
const QRect kPicture(0, 0, 9540, 4575);
const QRect kShownPage(4480, 0, 5224, 4215);
// A hidden page is shrunk to one pixel at the corner (one twip would round
// to nothing).
const QRect kHiddenPage(0, 0, 1, 1);

QRect InPixels(const QRect& twips)
{
    return Twips::ToPixels(twips.x(), twips.y(), twips.width(), twips.height());
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int left)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(InPixels(QRect(left, 4800, 1095, 375)));
    return button;
}

template <typename T> T* Place(T* widget, const QString& name, const QRect& twips)
{
    widget->setObjectName(name);
    widget->setGeometry(InPixels(twips));
    return widget;
}

QLabel* MakeLabel(QWidget* page, const QString& name, const QString& text, const QRect& twips,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* label = Place(new QLabel(text, page), name, twips);
    label->setAlignment(alignment);
    label->setWordWrap(true);
    return label;
}

// A bar whose values above its maximum show as full.
void SetClampedValue(QProgressBar* bar, int value)
{
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

} // namespace

frmWizard::frmWizard(bool uninstallMode, QWidget* parent) : QDialog(parent), m_Uninstall(uninstallMode)
{
    setObjectName(QStringLiteral("frmWizard"));
    // A fixed single border: no minimise, maximise or resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Twips::ToPixels(kWindowWidth), Twips::ToPixels(kWindowHeight));
    setWindowTitle(m_Uninstall ? QStringLiteral("Uninstallation Wizard") : QStringLiteral("Setup"));

    picBackground = new QWidget(this);
    picBackground->setObjectName(QStringLiteral("picBackground"));
    picBackground->setGeometry(InPixels(kPicture));
    picBackground->setAutoFillBackground(true);
    QPalette white = picBackground->palette();
    white.setColor(QPalette::Window, Qt::white);
    picBackground->setPalette(white);
    CreatePages(picBackground);
    CreateInstallPages();

    barSteps = new QProgressBar(this);
    barSteps->setObjectName(QStringLiteral("barSteps"));
    barSteps->setGeometry(InPixels(QRect(120, 4200, 9315, 255)));
    barSteps->setRange(0, LastStep);
    barSteps->setValue(0);
    barSteps->setTextVisible(false);

    cmdBack = MakeButton(this, "cmdBack", "< Back", 4140);
    cmdNext = MakeButton(this, "cmdNext", "Next >", 5340);
    cmdCancel = MakeButton(this, "cmdCancel", "Cancel", 6900);
    cmdHelp = MakeButton(this, "cmdHelp", "Help", 8100);
    cmdNext->setDefault(true);
    connect(cmdBack, &QPushButton::clicked, this, &frmWizard::cmdBack_Click);
    connect(cmdNext, &QPushButton::clicked, this, &frmWizard::cmdNext_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmWizard::cmdCancel_Click);

    tmrStep = new QTimer(this);
    tmrStep->setObjectName(QStringLiteral("tmrStep"));
    tmrStep->setInterval(10);
    connect(tmrStep, &QTimer::timeout, this, &frmWizard::tmrStep_Timer);
    tmrStep->start();
}

void frmWizard::CreatePages(QWidget* picture)
{
    for (int i = 0; i <= LastStep; ++i) {
        for (auto [pages, name] :
             {std::pair{&frmStep, "frmStep_%1"}, std::pair{&frmUnStep, "frmUnStep_%1"}}) {
            auto* page = new GroupFrame(QString(), picture);
            page->setObjectName(QString::fromLatin1(name).arg(i));
            page->SetBorderVisible(false);
            page->SetBackColor(Qt::white);
            page->setGeometry(kHiddenPage);
            page->hide();
            (*pages)[i] = page;
        }
    }
}

// The install pages' controls that the script and the install pass fill;
// places in twips inside a page.
void frmWizard::CreateInstallPages()
{
    auto label3 = [this](int index, QWidget* page, const QString& text, const QRect& twips,
                         Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
        Label3[index] = MakeLabel(page, QStringLiteral("Label3_%1").arg(index), text, twips, alignment);
    };

    cmbInstallationType =
        Place(new QComboBox(frmStep[0]), QStringLiteral("cmbInstallationType"), QRect(120, 3360, 4800, 315));

    txtInstallDirectory =
        Place(new QLineEdit(frmStep[2]), QStringLiteral("txtInstallDirectory"), QRect(120, 960, 4800, 315));
    label3(7, frmStep[2], QStringLiteral("Required space for C: drive:"), QRect(120, 2760, 3600, 255));
    label3(5, frmStep[2], QString(), QRect(3720, 2760, 1200, 255), Qt::AlignRight | Qt::AlignVCenter);
    label3(6, frmStep[2], QStringLiteral("Required space for installation drive:"),
           QRect(120, 3060, 3600, 255));
    label3(4, frmStep[2], QString(), QRect(3720, 3060, 1200, 255), Qt::AlignRight | Qt::AlignVCenter);

    label3(9, frmStep[3], QStringLiteral("Copying file:"), QRect(120, 600, 4800, 735),
           Qt::AlignLeft | Qt::AlignBottom);
    Xp_ProgressBar1 =
        Place(new QProgressBar(frmStep[3]), QStringLiteral("Xp_ProgressBar1"), QRect(120, 1440, 4800, 255));
    Xp_ProgressBar1->setRange(0, 49);
    Xp_ProgressBar1->setValue(0);
    Xp_ProgressBar1->setTextVisible(false);
    label3(10, frmStep[3], QStringLiteral("Total progress 1 of 30:"), QRect(120, 2040, 4800, 255));
    Xp_ProgressBar2 =
        Place(new QProgressBar(frmStep[3]), QStringLiteral("Xp_ProgressBar2"), QRect(120, 2340, 4800, 255));
    Xp_ProgressBar2->setRange(0, 99);
    Xp_ProgressBar2->setValue(0);
    Xp_ProgressBar2->setTextVisible(false);

    Label1[0] = MakeLabel(frmStep[4], QStringLiteral("Label1_0"), QString(), QRect(120, 360, 4800, 735),
                          Qt::AlignCenter);
    Label1[1] = MakeLabel(frmStep[4], QStringLiteral("Label1_1"), QString(), QRect(120, 3240, 4800, 600));
    const char* captions[] = {"Run Program", "Show Help", "Create a desktop icon"};
    const int tops[] = {1680, 2040, 1320};
    for (int i = 0; i < 3; ++i) {
        Check2[i] = Place(new QCheckBox(QString::fromLatin1(captions[i]), frmStep[4]),
                          QStringLiteral("Check2_%1").arg(i), QRect(480, tops[i], 4500, 315));
        Check2[i]->setChecked(true);
    }
}

void frmWizard::LoadScript(const SetupScript& script, const QString& setupFolder, const QString& setupProgram)
{
    txtInstallDirectory->setText(script.defaultInstallDirectory);
    if (!script.requiredSpaceCText.isEmpty())
        Label3[5]->setText(script.requiredSpaceCText);
    if (!script.requiredSpaceLocalText.isEmpty())
        Label3[4]->setText(script.requiredSpaceLocalText);
    cmbInstallationType->clear();
    cmbInstallationType->addItems(script.installationTypes);
    cmbInstallationType->setCurrentIndex(0);

    delete m_Engine;
    m_Engine = new InstallEngine(script, setupFolder, setupProgram, this);
    connect(m_Engine, &InstallEngine::CopyPageReached, this, [this] { m_CurrentStep = 3; });
    connect(m_Engine, &InstallEngine::FileLabelChanged, Label3[9], &QLabel::setText);
    connect(m_Engine, &InstallEngine::TotalLabelChanged, Label3[10], &QLabel::setText);
    connect(m_Engine, &InstallEngine::FileProgressChanged, this, [this](int value, int maximum) {
        Xp_ProgressBar1->setRange(0, maximum);
        SetClampedValue(Xp_ProgressBar1, value);
    });
    connect(m_Engine, &InstallEngine::TotalProgressChanged, this,
            [this](int value) { SetClampedValue(Xp_ProgressBar2, value); });
    connect(m_Engine, &InstallEngine::FinishPagePrepared, this, &frmWizard::ShowFinishPage);
}

void frmWizard::ShowFinishPage()
{
    const FinishPageState& finish = m_Engine->FinishPage();
    Label1[0]->setText(finish.label0);
    Label1[1]->setText(finish.label1);
    Check2[0]->setText(finish.check0Caption);
    Check2[1]->setText(finish.check1Caption);
    Check2[0]->setVisible(finish.check0Visible);
    Check2[1]->setVisible(finish.check1Visible);
    Check2[2]->setVisible(finish.check2Visible);
}

void frmWizard::RunInstallPass()
{
    m_Busy = true;
    const InstallEngine::PassResult result = m_Engine->RunInstallPass(txtInstallDirectory->text());
    m_Busy = false;
    switch (result) {
    case InstallEngine::PassResult::Installed:
        m_CurrentStep = 4;
        break;
    case InstallEngine::PassResult::BackToLocation:
        m_CurrentStep = 2;
        break;
    case InstallEngine::PassResult::ProgramEnds:
        EndProgram(1);
        break;
    }
}

void frmWizard::EndProgram(int exitCode)
{
    m_ExitCode = exitCode;
    tmrStep->stop();
    hide();
    emit ProgramEnded(exitCode);
}

bool frmWizard::IsUninstallCommandLine(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        if (argument.contains(QLatin1String("UNINSTALL"), Qt::CaseInsensitive))
            return true;
    return false;
}

void frmWizard::CenterOnScreen()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - frameGeometry().width()) / 2,
         area.y() + (area.height() - frameGeometry().height()) / 2);
}

// Shows the page of the current step in place of the one shown before.
// Buttons only change the step; this tick does all the showing.
void frmWizard::tmrStep_Timer()
{
    if (m_CurrentStep == m_ShownStep || m_CurrentStep > LastStep)
        return;
    const Pages& pages = ModePages();
    GroupFrame* next = pages[m_CurrentStep];
    GroupFrame* previous = pages[m_ShownStep];

    previous->SetCaption(QString());
    previous->hide();
    previous->setGeometry(kHiddenPage);

    next->SetCaption(QString());
    next->setGeometry(InPixels(kShownPage));
    next->show();
    next->raise();
    m_ShownStep = m_CurrentStep;

    cmdNext->setText(m_CurrentStep == LastStep ? QStringLiteral("Finish") : QStringLiteral("Next >"));
    cmdBack->setVisible(m_CurrentStep != 0);
    cmdBack->setEnabled(m_CurrentStep != 0);
    barSteps->setValue(m_CurrentStep);
    setWindowTitle(QStringLiteral("%1 (Step %2 of %3)")
                       .arg(m_Uninstall ? QStringLiteral("Uninstallation Wizard")
                                        : QStringLiteral("Installation Wizard"))
                       .arg(m_CurrentStep + 1)
                       .arg(LastStep + 1));
}

void frmWizard::cmdBack_Click()
{
    if (m_Busy)
        return;
    if (m_CurrentStep > 0)
        --m_CurrentStep;
}

// Next runs the action of the page it leaves, then moves on. Without a
// script the pages only move, and the last one stays.
void frmWizard::cmdNext_Click()
{
    if (m_Busy)
        return;
    if (m_Engine && !m_Uninstall) {
        if (m_CurrentStep == 1 && cmbInstallationType->currentIndex() == 0) {
            // Auto-Installation: straight into the folder the script proposes.
            ++m_CurrentStep;
            RunInstallPass();
            return;
        }
        if (m_CurrentStep == 2) {
            RunInstallPass();
            return;
        }
        if (m_CurrentStep == LastStep) {
            m_Engine->RunFinishActions(Check2[0]->isChecked() && !Check2[0]->isHidden(),
                                       Check2[1]->isChecked() && !Check2[1]->isHidden(),
                                       Check2[2]->isChecked() && !Check2[2]->isHidden());
            EndProgram(0);
            return;
        }
    }
    if (m_CurrentStep < LastStep)
        ++m_CurrentStep;
}

void frmWizard::cmdCancel_Click()
{
    if (m_Busy)
        return;
    tmrStep->stop();
    close();
}
