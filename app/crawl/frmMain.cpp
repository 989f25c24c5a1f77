#include "frmMain.h"

#include "controls/GroupFrame.h"
#include "controls/Twips.h"

#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>

using controls::GroupFrame;
namespace Twips = controls::Twips;

namespace {

const char* const kTabCaptions[] = {"View", "Get", "Setup"};
const char* const kFrameCaptions[] = {
    "View Images Recieved",
    "Get Images      USE THE SETUP TAB's Parse Pages FOR MULTIPLE PAGE DOWNLOADS AND TO FOLLOW LINKS",
    "Setup Vollmark",
};
const char* const kPanelTexts[] = {
    "Progress Bar", "Downloading", "Browser Status", "Program Status", "Last Moved", "Moved To", "Time"};

// Where the frames stand inside the window, in twips.
constexpr int kFrameLeft = 120;
constexpr int kFrameGapBelowTabs = 60;
constexpr int kClockPanelWidth = 1200;

// Drops the time-zone letters ('t') outside quoted literal text.
QString WithoutTimeZone(const QString& format)
{
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

} // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vollmark"));

    auto* host = new QWidget(this);
    host->setObjectName(QStringLiteral("frmMainClient"));
    setCentralWidget(host);

    TabStrip1 = new QTabBar(host);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    TabStrip1->setExpanding(false);
    for (const char* caption : kTabCaptions)
        TabStrip1->addTab(QString::fromLatin1(caption));
    connect(TabStrip1, &QTabBar::currentChanged, this, &frmMain::TabStrip1_Click);

    CreateFrames(host);
    CreateStatusBar();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    Timer1->start();

    // The window holds the frames at their designed size until a stored
    // position says otherwise.
    resize(Twips::ToPixels(FrameDesignWidth + FrameWidthMargin),
           Twips::ToPixels(FrameDesignHeight + FrameHeightMargin));
    TabStrip1_Click(TabStrip1->currentIndex());
}

void frmMain::CreateFrames(QWidget* host)
{
    for (int i = 0; i < int(Frame1.size()); ++i) {
        Frame1[i] = new GroupFrame(QString::fromLatin1(kFrameCaptions[i]), host);
        Frame1[i]->setObjectName(QStringLiteral("Frame1_%1").arg(i));
    }
    // The browser comes later; its place in the Get frame is kept already.
    WebBrowser1 = new QWidget(Frame1[1]);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
}

void frmMain::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    // Panels 1 to 6 share the width in the proportions 1:2:1:2:4:4; the
    // clock keeps about an inch of its own. Stretch factors rather than fixed
    // widths, so that the bar never holds the window at its old size.
    const int shares[] = {1, 2, 1, 2, 4, 4, 0};
    for (int i = 0; i < int(m_Panels.size()); ++i) {
        auto* panel = new QLabel(QString::fromLatin1(kPanelTexts[i]), bar);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        if (shares[i] > 0)
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        else
            panel->setMinimumWidth(Twips::ToPixels(kClockPanelWidth));
        bar->addWidget(panel, shares[i]);
        m_Panels[i] = panel;
    }
}

QString frmMain::ClockText(const QTime& time)
{
    const QLocale locale = QLocale::system();
    return locale.toString(time, WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    LayoutControls();
}

// Every size below follows from the window's size in twips, so the window
// looks the same at any screen resolution.
void frmMain::LayoutControls()
{
    const int windowWidth = Twips::FromPixels(width());
    const int windowHeight = Twips::FromPixels(height());

    TabStrip1->setGeometry(0, 0, width(), TabStrip1->sizeHint().height());

    const int frameWidth = qMax(0, windowWidth - FrameWidthMargin);
    const int frameHeight = qMax(0, windowHeight - FrameHeightMargin);
    const int frameTop = Twips::FromPixels(TabStrip1->height()) + kFrameGapBelowTabs;
    for (GroupFrame* frame : Frame1)
        frame->setGeometry(Twips::ToPixels(kFrameLeft, frameTop, frameWidth, frameHeight));

    // The browser fills the Get frame below the address row.
    const double rx = double(frameWidth) / FrameDesignWidth;
    WebBrowser1->setGeometry(
        Twips::ToPixels(int(120 * rx), 660, qMax(0, frameWidth - 200), qMax(0, frameHeight - 750)));
}

void frmMain::TabStrip1_Click(int index)
{
    for (int i = 0; i < int(Frame1.size()); ++i)
        Frame1[i]->setVisible(i == index);
    if (index >= 0 && index < int(Frame1.size()))
        Frame1[index]->raise();
}

void frmMain::Timer1_Timer()
{
    m_Panels[6]->setText(ClockText(QTime::currentTime()));
}
