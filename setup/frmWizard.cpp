#include "frmWizard.h"

#include "controls/GroupFrame.h"
#include "controls/Twips.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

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
    if (m_CurrentStep > 0)
        --m_CurrentStep;
}

// The pages' own actions come with the install and removal engines; until
// then Next only moves on, and stays on the last page.
void frmWizard::cmdNext_Click()
{
    if (m_CurrentStep < LastStep)
        ++m_CurrentStep;
}

void frmWizard::cmdCancel_Click()
{
    tmrStep->stop();
    close();
}
