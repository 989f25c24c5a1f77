/*
 * Runs a step-by-step wizard that either installs or removes a product, with the pages of both
 * modes built up front and one set used. Button handlers and engine signals only change
 * m_CurrentStep; a timer compares it with m_ShownStep and swaps the visible page. LoadScript has
 * to run before the buttons do real work: it fills in the product's texts and creates the one
 * engine the mode needs, and without an engine the pages merely advance. While an engine runs,
 * m_Busy makes Back, Next and Cancel do nothing. m_FormReady separates a drive picked by the user,
 * which rewrites the install folder, from one selected by code, which must not.
 */
#include "frmWizard.h"

#include "FileRoutines.h"
#include "InstallEngine.h"
#include "InstallRecord.h"
#include "SetupScript.h"
#include "UninstallEngine.h"
#include "WizardRules.h"
#include "controls/GroupFrame.h"
#include "controls/Twips.h"
#include "controls/XpProgressBar.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>

using setup::DeleteFileQuietly;
using setup::DriveLabel;
using setup::FinishPageState;
using setup::FreeSpaceText;
using setup::InstallDirectoryForDrive;
using setup::InstallEngine;
using setup::InstallRecord;
using setup::ProductSettingsKey;
using setup::SetupFileEntry;
using setup::SetupScript;
namespace SetupScriptText = setup::SetupScriptText;
using setup::UninstallEngine;
using setup::UninstallFeedback;
using setup::VolumeOf;

using controls::GroupFrame;
using controls::XpProgressBar;
namespace Twips = controls::Twips;

namespace {

// Designed sizes, in twips, except where said.
constexpr int kWindowWidth = 9510;
constexpr int kWindowHeight = 5340;
// Ends at 4575 twips, above the buttons at 4800. The step bar at 4200 lies over its lower edge,
// which works because the bar is a later child of the window and so is stacked on top.
const QRect kPicture(0, 0, 9540, 4575);
// Starts where the side picture's 4480 twips end and would reach 9704, past the window's 9510.
// Content placed at 120 with the text width of 4800 ends at 4480 + 120 + 4800 = 9400 and stays
// visible.
const QRect kShownPage(4480, 0, 5224, 4215);
// A hidden page is shrunk to one pixel at the corner (one twip would round
// to nothing).
const QRect kHiddenPage(0, 0, 1, 1);
// The page is wider than the window leaves it; text stays inside the window.
constexpr int kTextWidth = 4800;

// The QRect passed in is just a carrier for four twip numbers. A rectangle already in pixels, such
// as kHiddenPage, must not go through here, or it would be scaled twice.
QRect InPixels(const QRect& twips)
{
    return Twips::ToPixels(twips.x(), twips.y(), twips.width(), twips.height());
}

// The buttons share one row and size and differ in their left edge, so the caller passes just
// that, in twips.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int left)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(InPixels(QRect(left, 4800, 1095, 375)));
    return button;
}

// Returns the widget with its own type, so that a control can be created, named, placed and stored
// in its member in a single expression. The position counts from the parent given to the widget's
// constructor, which may be a group frame rather than the page.
template <typename T> T* Place(T* widget, const QString& name, const QRect& twips)
{
    widget->setObjectName(name);
    widget->setGeometry(InPixels(twips));
    return widget;
}

// Plain text is forced because product names and descriptions from the script end up in these
// labels; Qt would otherwise guess the format and could take angle brackets in them for markup.
QLabel* MakeLabel(QWidget* page, const QString& name, const QString& text, const QRect& twips,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* label = Place(new QLabel(text, page), name, twips);
    label->setAlignment(alignment);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* MakeHeader(QWidget* page, const QString& name)
{
    QLabel* header =
        MakeLabel(page, name, QString(), QRect(120, 60, kTextWidth, 1320), Qt::AlignLeft | Qt::AlignTop);
    // The style hint lets Qt choose another sans-serif face where this font is not installed.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(18);
    header->setFont(font);
    return header;
}

// Callers whose maximum is known only later pass a starting value here and set the range again
// when progress arrives.
XpProgressBar* MakeBar(QWidget* parent, const QString& name, const QRect& twips, int maximum)
{
    auto* bar = Place(new XpProgressBar(parent), name, twips);
    bar->setRange(0, maximum);
    bar->setValue(0);
    return bar;
}

// The pictures supplied with the window, drawn rather than stored: the tall
// one beside the pages and the small one on the last page.
QPixmap SidePicture(const QSize& size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x1d, 0x4f, 0x91));
    sky.setColorAt(1, QColor(0x6f, 0xa8, 0xdc));
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 40));
    // Five translucent circles climb from the lower left to the right: the first is centred at x =
    // 0 and 85% of the height, the last at 80% of the width and 0.85 - 0.48 = 37% of the height.
    // Where they overlap, the white adds up and looks brighter.
    for (int i = 0; i < 5; ++i)
        painter.drawEllipse(QPointF(size.width() * 0.2 * i, size.height() * (0.85 - 0.12 * i)),
                            size.width() * 0.5, size.width() * 0.5);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect().adjusted(0, size.height() / 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Tarnwell"));
    return picture;
}

QPixmap DonePicture(int side)
{
    QPixmap picture(side, side);
    // A new pixmap has undefined contents, so it is cleared first; the corners outside the circle
    // then let the white page show through.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2f, 0xb3, 0x4a));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(picture.rect().adjusted(1, 1, -1, -1));
    // The pen width and the points of the tick are fractions of the side, so the mark keeps its
    // proportions at whatever size is asked for.
    QPen tick(Qt::white, side / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(tick);
    painter.drawPolyline(QPolygonF({QPointF(side * 0.28, side * 0.52), QPointF(side * 0.44, side * 0.68),
                                    QPointF(side * 0.72, side * 0.34)}));
    return picture;
}

QLabel* MakePicture(QWidget* page, const QString& name, const QRect& twips, const QPixmap& pixmap)
{
    auto* picture = Place(new QLabel(page), name, twips);
    picture->setPixmap(pixmap);
    picture->setAlignment(Qt::AlignCenter);
    return picture;
}

QString Welcome(const QString& product, const char* wizard)
{
    return QStringLiteral("Welcome to the\n Tarnwell ") + product + QLatin1Char('\n') +
           QString::fromLatin1(wizard);
}

// The font of `widget` at its design size, or smaller until `text` fits in
// `available` pixels: a caption longer than its place (a long mount point, a
// wide system font) is shown whole rather than cut off.
void FitFontToWidth(QWidget* widget, const QString& text, int available)
{
    // Starting from the parent's font, not the widget's current one, keeps repeated calls from
    // shrinking the text further and further: after a long drive name, a short one gets its full
    // size back.
    QFont font = widget->parentWidget() ? widget->parentWidget()->font() : widget->font();
    // Goes down in half points and stops once the size is 6.5 or less, even if the text is still
    // too wide. A font sized in pixels reports a point size of -1, so the loop ends at once and
    // that font is kept.
    while (QFontMetrics(font).horizontalAdvance(text) > available && font.pointSizeF() > 6.5)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    widget->setFont(font);
}

// A label that shows a text too long for its place shortened in the middle,
// with the whole text as its tool tip; text() stays the whole text.
class ElidingLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Paints the text itself instead of calling QLabel, so wrapping and rich text have no effect
    // here. The shortening is worked out on each paint and thus follows changes of width, font and
    // text; when everything fits, the tool tip is cleared again.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
        setToolTip(shown == text() ? QString() : text());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), int(alignment()), shown);
    }
};

// Needs the box to have its final width, so it is called after Place. The room for the caption is
// that width less the style's indicator, its spacing and 4 spare pixels.
void FitCheckBox(QCheckBox* box)
{
    const QStyle* style = box->style();
    const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                          style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box) + 4;
    FitFontToWidth(box, box->text(), box->width() - indicator);
}

// Looks for the word anywhere inside an argument and ignores case, so "/uninstall" and
// "--Uninstall" both match "UNINSTALL".
bool ArgumentContains(const QStringList& arguments, const char* word)
{
    for (const QString& argument : arguments)
        if (argument.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

// The order matters: SetDrives fills a combo box and updates labels that CreateInstallPages makes,
// and the timer handler uses the pages, the buttons and the step bar, so it is started last.
frmWizard::frmWizard(bool uninstallMode, QWidget* parent) : QDialog(parent), m_Uninstall(uninstallMode)
{
    setObjectName(QStringLiteral("frmWizard"));
    // A fixed single border: no minimise, maximise or resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Twips::ToPixels(kWindowWidth), Twips::ToPixels(kWindowHeight));
    setWindowTitle(m_Uninstall ? QStringLiteral("Uninstallation Wizard") : QStringLiteral("Setup"));
    // Gives the Help button an address to show before a script is loaded; LoadScript replaces it.
    m_SupportAddress = SetupScriptText::DefaultSupportAddress;

    picBackground = new QWidget(this);
    picBackground->setObjectName(QStringLiteral("picBackground"));
    picBackground->setGeometry(InPixels(kPicture));
    picBackground->setAutoFillBackground(true);
    QPalette white = picBackground->palette();
    white.setColor(QPalette::Window, Qt::white);
    picBackground->setPalette(white);
    // The picture fills the part left of the shown page, inset by 8 pixels on each side. The inset
    // is applied after the conversion because it is meant in pixels, not twips.
    const QRect side = InPixels(QRect(0, 0, 4480, 4215)).adjusted(8, 8, -8, -8);
    auto* picture = new QLabel(picBackground);
    picture->setObjectName(QStringLiteral("picSide"));
    picture->setGeometry(side);
    picture->setPixmap(SidePicture(side.size()));
    CreatePages(picBackground);
    CreateInstallPages();
    CreateUninstallPages();

    barSteps = MakeBar(this, QStringLiteral("barSteps"), QRect(120, 4200, 9315, 255), LastStep);

    cmdBack = MakeButton(this, "cmdBack", "< Back", 4140);
    cmdNext = MakeButton(this, "cmdNext", "Next >", 5340);
    cmdCancel = MakeButton(this, "cmdCancel", "Cancel", 6900);
    cmdHelp = MakeButton(this, "cmdHelp", "Help", 8100);
    // Enter always means Next: no other button becomes the default when it
    // takes the focus, so a key press meant for Next never cancels.
    cmdNext->setDefault(true);
    for (QPushButton* button : {cmdBack, cmdCancel, cmdHelp})
        button->setAutoDefault(false);
    connect(cmdBack, &QPushButton::clicked, this, &frmWizard::cmdBack_Click);
    connect(cmdNext, &QPushButton::clicked, this, &frmWizard::cmdNext_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmWizard::cmdCancel_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmWizard::cmdHelp_Click);

    // Kept as a callable member that Command1_Click goes through. Its contract is to return the
    // chosen folder, or an empty string when the user backs out.
    m_FolderBrowser = [](QWidget* owner, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    };
    SetDrives(platform::Volumes());

    tmrStep = new QTimer(this);
    tmrStep->setObjectName(QStringLiteral("tmrStep"));
    tmrStep->setInterval(10);
    connect(tmrStep, &QTimer::timeout, this, &frmWizard::tmrStep_Timer);
    tmrStep->start();
}

frmWizard::~frmWizard() = default;

// Builds both sets whatever the mode, because the later setup code fills install and uninstall
// pages alike; ModePages picks the set that is shown. The pages start hidden, and tmrStep_Timer is
// what brings one up.
void frmWizard::CreatePages(QWidget* picture)
{
    for (int i = 0; i <= LastStep; ++i) {
        for (auto [pages, name] :
             {std::pair{&frmStep, "frmStep_%1"}, std::pair{&frmUnStep, "frmUnStep_%1"}}) {
            auto* page = new GroupFrame(QString(), picture);
            page->setObjectName(QString::fromLatin1(name).arg(i));
            page->SetBorderVisible(false);
            page->SetBackColor(Qt::white);
            // Used without InPixels, since this rectangle is already in pixels.
            page->setGeometry(kHiddenPage);
            page->hide();
            (*pages)[i] = page;
        }
    }
}

// Item `index` of the shared label array, placed in twips inside a page.
void frmWizard::MakeLabel3(int index, QWidget* page, const QString& text, const QRect& twips,
                           Qt::Alignment alignment)
{
    // The index is the label's fixed identity and says nothing about its page or position: 8 is on
    // the agreement page, 9 and 10 on the copying page and 12 to 14 on uninstall pages. Index 0
    // does not come through here because it needs the eliding type.
    Label3[index] = MakeLabel(page, QStringLiteral("Label3_%1").arg(index), text, twips, alignment);
}

// Places in twips inside a page.
void frmWizard::CreateInstallPages()
{
    // 0, welcome.
    lblHeader = MakeHeader(frmStep[0], QStringLiteral("lblHeader"));
    // Left empty here, like the header above, because the sentence contains the product's name and
    // description; LoadScript fills it in.
    lblStep0_Text0 = MakeLabel(frmStep[0], QStringLiteral("lblStep0_Text0"), QString(),
                               QRect(120, 1440, kTextWidth, 1815), Qt::AlignLeft | Qt::AlignTop);
    // LoadScript supplies the entries. Their order carries meaning: NextInstall treats index 0 as
    // the automatic installation that skips the location page.
    cmbInstallationType =
        Place(new QComboBox(frmStep[0]), QStringLiteral("cmbInstallationType"), QRect(120, 3360, 4800, 315));

    // 1, agreement.
    MakeLabel3(
        8, frmStep[1],
        QStringLiteral(
            "To continue the installation you must agree to the terms and conditions for this product:"),
        QRect(120, 120, kTextWidth, 495), Qt::AlignLeft | Qt::AlignTop);
    Text1 = Place(new QPlainTextEdit(frmStep[1]), QStringLiteral("Text1"), QRect(120, 660, kTextWidth, 2835));
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // General terms that name no product, so the page is not blank before LoadScript puts in the
    // real name.
    Text1->setPlainText(TermsOfUse(QString()));
    Check1 = Place(
        new QCheckBox(QStringLiteral("I AGREE to the terms and conditions for this product"), frmStep[1]),
        QStringLiteral("Check1"), QRect(120, 3660, kTextWidth + 60, 315));
    FitCheckBox(Check1);
    // The clicked signal comes from the user's action, not from setChecked in code, so ticking the
    // box from code would not enable Next.
    connect(Check1, &QCheckBox::clicked, this, &frmWizard::Check1_Click);

    // 2, location.
    lblStep1_Text1 = MakeLabel(frmStep[2], QStringLiteral("lblStep1_Text1"), QString(),
                               QRect(120, 120, kTextWidth, 435), Qt::AlignLeft | Qt::AlignTop);
    auto* directory = Place(new GroupFrame(QStringLiteral("Installation Directory"), frmStep[2]),
                            QStringLiteral("fraDirectory"), QRect(120, 600, kTextWidth, 735));
    // This position counts from the group frame, not the page, as do those of the other controls
    // inside the two frames.
    txtInstallDirectory =
        Place(new QLineEdit(directory), QStringLiteral("txtInstallDirectory"), QRect(120, 300, 4020, 315));
    Command1 = Place(new QPushButton(QStringLiteral("..."), directory), QStringLiteral("Command1"),
                     QRect(4200, 285, 480, 345));
    connect(Command1, &QPushButton::clicked, this, &frmWizard::Command1_Click);
    auto* drive = Place(new GroupFrame(QStringLiteral("Drive Information"), frmStep[2]),
                        QStringLiteral("fraDrive"), QRect(120, 1395, kTextWidth, 1215));
    Drive1 = Place(new QComboBox(drive), QStringLiteral("Drive1"), QRect(120, 300, 4560, 315));
    // Fires when code changes the selection as well, for instance while the list is being filled.
    // Drive1_Change therefore checks m_FormReady before it touches the folder.
    connect(Drive1, &QComboBox::currentTextChanged, this, &frmWizard::Drive1_Change);
    // The volume's name can be long: the label fits it, or shortens it.
    Label3[0] = Place(new ElidingLabel(QStringLiteral("Available free space on"), drive),
                      QStringLiteral("Label3_0"), QRect(120, 690, 2580, 255));
    Label3[0]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label3[0]->setTextFormat(Qt::PlainText);
    // Rows on this page pair a caption on the left with a right-aligned value. FitFreeSpaceRow
    // repeats the rectangles of this label and of Label3[0], so a change to either has to be made
    // in both places.
    MakeLabel3(2, drive, QString(), QRect(2700, 690, 1980, 255), Qt::AlignRight | Qt::AlignVCenter);
    MakeLabel3(1, drive, QStringLiteral("Required free space:"), QRect(120, 930, 2580, 255));
    MakeLabel3(3, drive, QString(), QRect(2700, 930, 1980, 255), Qt::AlignRight | Qt::AlignVCenter);
    MakeLabel3(7, frmStep[2], QStringLiteral("Required space on the system disk:"),
               QRect(120, 2760, 3420, 255));
    MakeLabel3(5, frmStep[2], QString(), QRect(3540, 2760, 1380, 255), Qt::AlignRight | Qt::AlignVCenter);
    MakeLabel3(6, frmStep[2], QStringLiteral("Required space for installation drive:"),
               QRect(120, 3045, 3420, 255));
    MakeLabel3(4, frmStep[2], QString(), QRect(3540, 3045, 1380, 255), Qt::AlignRight | Qt::AlignVCenter);
    MakeLabel3(11, frmStep[2], QString(), QRect(120, 3420, kTextWidth, 495), Qt::AlignLeft | Qt::AlignTop);

    // 3, copying.
    MakeLabel3(9, frmStep[3], QStringLiteral("Copying file:"), QRect(120, 600, 4800, 735),
               Qt::AlignLeft | Qt::AlignBottom);
    // The maximum is a starting value: each FileProgressChanged signal brings its own. The total
    // bar below keeps its range of 0 to 99, as its signal sets the value alone.
    Xp_ProgressBar1 = MakeBar(frmStep[3], QStringLiteral("Xp_ProgressBar1"), QRect(120, 1440, 4800, 255), 49);
    MakeLabel3(10, frmStep[3], QStringLiteral("Total progress 1 of 30:"), QRect(120, 2040, 4800, 255));
    Xp_ProgressBar2 = MakeBar(frmStep[3], QStringLiteral("Xp_ProgressBar2"), QRect(120, 2340, 4800, 255), 99);

    // 4, finish.
    MakePicture(frmStep[4], QStringLiteral("picFinish"), QRect(120, 120, 720, 720),
                DonePicture(Twips::ToPixels(600)));
    // Entries 0 and 1 of this array belong to the install finish page, 2 and 3 to the last
    // uninstall page. ShowFinishPage fills the two made here.
    Label1[0] = MakeLabel(frmStep[4], QStringLiteral("Label1_0"), QString(), QRect(960, 120, 3960, 855),
                          Qt::AlignCenter);
    Label1[1] = MakeLabel(frmStep[4], QStringLiteral("Label1_1"), QString(), QRect(120, 3240, 4800, 600));
    // Below the options: what the user must still know (an old copy still
    // running, an install that could not be recorded).
    lblFinishNote = MakeLabel(frmStep[4], QStringLiteral("lblFinishNote"), QString(),
                              QRect(120, 2400, 4800, 840), Qt::AlignLeft | Qt::AlignTop);
    const char* captions[] = {"Run Program", "Show Help", "Create a desktop icon"};
    // Tops are listed by index, not from top to bottom: the desktop icon box, index 2, comes first
    // at 1320, then Run Program at 1680 and Show Help at 2040. The indices must stay as they are,
    // because ShowFinishPage and NextInstall address the boxes by them.
    const int tops[] = {1680, 2040, 1320};
    for (int i = 0; i < 3; ++i) {
        Check2[i] = Place(new QCheckBox(QString::fromLatin1(captions[i]), frmStep[4]),
                          QStringLiteral("Check2_%1").arg(i), QRect(480, tops[i], 4500, 315));
        // Each option starts ticked, including those ShowFinishPage later hides, which is why
        // NextInstall also asks whether a box is hidden.
        Check2[i]->setChecked(true);
    }
}

void frmWizard::CreateUninstallPages()
{
    // 0, welcome.
    lblUnHeader = MakeHeader(frmUnStep[0], QStringLiteral("lblUnHeader"));
    lblUnStep0_Text0 = MakeLabel(frmUnStep[0], QStringLiteral("lblUnStep0_Text0"), QString(),
                                 QRect(120, 1320, kTextWidth, 2535), Qt::AlignLeft | Qt::AlignTop);

    // 1, feedback.
    QWidget* feedback = frmUnStep[1];
    Label5 = MakeLabel(feedback, QStringLiteral("Label5"),
                       QStringLiteral("Click Here to browse through our Frequently Asked Questions."),
                       QRect(120, 60, kTextWidth, 480));
    QFont link = Label5->font();
    link.setUnderline(true);
    Label5->setFont(link);
    QPalette blue = Label5->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label5->setPalette(blue);
    Label5->setCursor(Qt::PointingHandCursor);
    // A plain QLabel has no clicked signal; eventFilter watches for the mouse release and calls
    // Label5_Click.
    Label5->installEventFilter(this);
    MakeLabel3(
        14, feedback,
        QStringLiteral("Thank you for trying our product. Please let us know why you are uninstalling our "
                       "product. This information will help us make our products to suit your needs. Please "
                       "be as descriptive as possible:"),
        QRect(120, 600, kTextWidth, 1035), Qt::AlignLeft | Qt::AlignTop);
    Text2 = Place(new QPlainTextEdit(feedback), QStringLiteral("Text2"), QRect(120, 1680, kTextWidth, 1035));
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the e-mail field instead of typing a tab character into the text.
    Text2->setTabChangesFocus(true);
    Label2 = MakeLabel(feedback, QStringLiteral("Label2"), QStringLiteral("Email Address"),
                       QRect(120, 2820, 1320, 315));
    Text3 = Place(new QLineEdit(feedback), QStringLiteral("Text3"), QRect(1440, 2820, 3480, 315));
    Label4 = MakeLabel(feedback, QStringLiteral("Label4"),
                       QStringLiteral("Would you like to be notified when the problem has been fixed?"),
                       QRect(120, 3195, kTextWidth, 480));
    Option1[0] = Place(new QRadioButton(QStringLiteral("Yes"), feedback), QStringLiteral("Option1_0"),
                       QRect(240, 3720, 1200, 315));
    Option1[1] = Place(new QRadioButton(QStringLiteral("No"), feedback), QStringLiteral("Option1_1"),
                       QRect(1560, 3720, 1200, 315));
    // Radio buttons with the same parent exclude each other, so ticking No is enough to clear Yes.
    // Being notified is thus something the user has to choose; RunRemoval reads just the Yes
    // button.
    Option1[1]->setChecked(true);

    // 3, removing: shown while the removal runs.
    MakeLabel3(13, frmUnStep[3], QStringLiteral("Removing file:"), QRect(120, 600, 4800, 735),
               Qt::AlignLeft | Qt::AlignBottom);
    MakeBar(frmUnStep[3], QStringLiteral("Xp_ProgressBar3"), QRect(120, 1440, 4800, 255), 49);
    MakeLabel3(12, frmUnStep[3], QStringLiteral("Total progress 1 of 30:"), QRect(120, 2040, 4800, 255));
    MakeBar(frmUnStep[3], QStringLiteral("Xp_ProgressBar4"), QRect(120, 2340, 4800, 255), 99);

    // 4, done.
    MakePicture(frmUnStep[4], QStringLiteral("picDone"), QRect(120, 120, 720, 720),
                DonePicture(Twips::ToPixels(600)));
    Label1[3] = MakeLabel(frmUnStep[4], QStringLiteral("Label1_3"),
                          QStringLiteral("Thank you for trying our products!"), QRect(960, 120, 3960, 855),
                          Qt::AlignCenter);
    // Tall enough for the note on a kept folder below the sentence.
    Label1[2] = MakeLabel(frmUnStep[4], QStringLiteral("Label1_2"), QString(),
                          QRect(120, 1320, kTextWidth, 2520), Qt::AlignLeft | Qt::AlignTop);
}

// A single arg call replaces each %1 in the text, so the name appears in all five clauses. An
// empty name becomes "this product", which is how the page reads before a script is loaded.
QString frmWizard::TermsOfUse(const QString& product)
{
    const QString name = product.isEmpty() ? QStringLiteral("this product") : product;
    return QStringLiteral(
               "TERMS AND CONDITIONS OF USE\n\n"
               "1. Tarnwell grants you the right to install and use %1 on the computers you use.\n\n"
               "2. %1 is provided \"as is\", without warranty of any kind, express or implied, including "
               "but not limited to the warranties of merchantability and fitness for a particular "
               "purpose.\n\n"
               "3. You are responsible for the pictures you collect with %1 and for respecting the rights "
               "of their owners and the terms of the web sites you visit.\n\n"
               "4. In no event shall Tarnwell be liable for any damages arising from the use of, or the "
               "inability to use, %1.\n\n"
               "5. You may remove %1 at any time through its uninstall entry.")
        .arg(name);
}

// May be called again with another script: the texts are set anew and the old engine is replaced.
// It ends with exactly one engine, the uninstaller or the installer, and the Next handlers test
// that pointer to decide whether there is real work to do.
void frmWizard::LoadScript(const SetupScript& script, const QString& setupFolder, const QString& setupProgram)
{
    // Stays off until the end, because selecting the drive below fires Drive1_Change, which would
    // otherwise rewrite the default folder just taken from the script.
    m_FormReady = false;
    m_SetupFolder = setupFolder;
    m_ProductName = script.productName;
    m_SupportAddress = script.supportAddress;
    m_RequiredSpaceLocalText = script.requiredSpaceLocalText;
    m_TotalRequiredSpaceText = script.totalRequiredSpaceText;
    m_StagedFiles.clear();
    for (const SetupFileEntry& entry : script.files)
        m_StagedFiles << entry.fileName;
    const QString& product = script.productName;

    txtInstallDirectory->setText(script.defaultInstallDirectory);
    SelectDriveOf(script.defaultInstallDirectory);
    // An empty text leaves the label as it was rather than blanking it.
    if (!script.requiredSpaceCText.isEmpty())
        Label3[5]->setText(script.requiredSpaceCText);
    if (!script.requiredSpaceLocalText.isEmpty())
        Label3[4]->setText(script.requiredSpaceLocalText);
    cmbInstallationType->clear();
    cmbInstallationType->addItems(script.installationTypes);
    cmbInstallationType->setCurrentIndex(0);
    Text1->setPlainText(TermsOfUse(product));

    // Deleting an engine also drops its signal connections, so a second load does not update the
    // labels twice. Both pointers are cleared because only the one for the current mode is created
    // again.
    delete m_Engine;
    m_Engine = nullptr;
    delete m_Uninstaller;
    m_Uninstaller = nullptr;

    if (m_Uninstall) {
        lblUnHeader->setText(Welcome(product, "Uninstall Wizard"));
        lblUnStep0_Text0->setText(QStringLiteral("This wizard will help you to uninstall ") + product +
                                  QStringLiteral(" from your machine.\n\n") + script.productDescription +
                                  QStringLiteral("\n\nIf you are sure you want to REMOVE ") + product +
                                  QStringLiteral(" from your computer then press Next >"));
        Label1[2]->setText(QStringLiteral("The removal of ") + product + QStringLiteral(" is complete."));
        // The dialog is the parent and owns the engine; the same holds for the install engine
        // below.
        m_Uninstaller = new UninstallEngine(script, setupFolder, setupProgram, this);
        // The signals just move the step. The page itself appears when the timer next ticks, so it
        // depends on events being processed.
        connect(m_Uninstaller, &UninstallEngine::RemovingPageReached, this, [this] { m_CurrentStep = 3; });
        connect(m_Uninstaller, &UninstallEngine::DonePageReached, this, [this] { m_CurrentStep = 4; });
        // This branch returns early and has to set the flag itself; m_Engine stays null in
        // uninstall mode.
        m_FormReady = true;
        return;
    }

    lblHeader->setText(Welcome(product, "Setup Wizard"));
    lblStep0_Text0->setText(QStringLiteral("This wizard will help you to install the newest release of ") +
                            product + QStringLiteral(" on your machine.\n\n") + script.productDescription +
                            QStringLiteral("\n\nPlease choose your Installation-Type:"));
    lblStep1_Text1->setText(QStringLiteral("Please select the location you wish to install ") + product +
                            QLatin1Char('.'));
    // Called directly because selecting a drive that was already selected sends no signal, while
    // the required-space texts have just changed. m_FormReady is still false, so the folder from
    // the script stays untouched.
    Drive1_Change();
    Label3[11]->setText(QStringLiteral("Your current Operating System is ") + script.operatingSystemName);

    m_Engine = new InstallEngine(script, setupFolder, setupProgram, this);
    connect(m_Engine, &InstallEngine::CopyPageReached, this, [this] { m_CurrentStep = 3; });
    connect(m_Engine, &InstallEngine::FileLabelChanged, Label3[9], &QLabel::setText);
    connect(m_Engine, &InstallEngine::TotalLabelChanged, Label3[10], &QLabel::setText);
    // The range is set before the value, so that the value is measured against the maximum it was
    // sent with and not the previous one.
    connect(m_Engine, &InstallEngine::FileProgressChanged, this, [this](int value, int maximum) {
        Xp_ProgressBar1->setRange(0, maximum);
        Xp_ProgressBar1->SetValue(value);
    });
    connect(m_Engine, &InstallEngine::TotalProgressChanged, Xp_ProgressBar2, &XpProgressBar::SetValue);
    connect(m_Engine, &InstallEngine::FinishPagePrepared, this, &frmWizard::ShowFinishPage);
    m_FormReady = true;
}

void frmWizard::SetDrives(const QStringList& drives)
{
    // The earlier state is put back, not simply true: the constructor calls this before a script
    // is loaded, when the form must stay not ready.
    const bool ready = m_FormReady;
    m_FormReady = false; // filling the list rewrites no folder
    Drive1->clear();
    Drive1->addItems(drives);
    // Filling an empty combo box selects its first entry, so the volume of the current folder has
    // to be selected again.
    SelectDriveOf(txtInstallDirectory->text());
    m_FormReady = ready;
}

// Selects the volume the folder lies on, as the script's reading does.
void frmWizard::SelectDriveOf(const QString& folder)
{
    // The first entry that matches wins; with no match the selection stays as it is. Selecting can
    // fire Drive1_Change, so each caller switches m_FormReady off around the call to keep the
    // folder text.
    QStringList drives;
    for (int i = 0; i < Drive1->count(); ++i)
        drives << Drive1->itemText(i);
    const QString volume = VolumeOf(InstallEngine::InstallFolderFromText(folder), drives);
    for (int i = 0; i < Drive1->count(); ++i) {
        const QString text = Drive1->itemText(i);
        // An entry matches if it equals the volume, if it equals it without its last character, or
        // if the folder has a drive letter and the entry starts with it: "d:\Tools" selects "D:".
        // The size test matters when no volume was found: "/" without its last character is empty
        // and would equal the empty volume.
        if (text == volume || (text.size() > 1 && text.chopped(1) == volume) ||
            (folder.size() >= 2 && folder[1] == QLatin1Char(':') &&
             text.startsWith(folder.left(1), Qt::CaseInsensitive))) {
            Drive1->setCurrentIndex(i);
            return;
        }
    }
}

void frmWizard::Drive1_Change()
{
    const QString drive = Drive1->currentText();
    QStringList drives;
    for (int i = 0; i < Drive1->count(); ++i)
        drives << Drive1->itemText(i);
    // The system folder's volume is this system's "C:".
    const QString systemVolume = VolumeOf(QDir::cleanPath(platform::SystemFolder()), drives);
    // True for a drive letter C, or for a mount point that holds the system folder. With volumes
    // "/" and "/home" and the system folder under "/", picking "/" counts as the system volume and
    // "/home" does not.
    const bool isC = drive.left(1).toUpper() == QLatin1String("C") ||
                     (!systemVolume.isEmpty() && VolumeOf(drive, drives) == systemVolume);
    // On the system volume both parts of the installation need room on the same disk, so the total
    // is shown; on another volume, just the local part.
    Label3[3]->setText(isC ? m_TotalRequiredSpaceText : m_RequiredSpaceLocalText);
    Label3[2]->setText(drive.isEmpty() ? QString() : FreeSpaceText(drive));
    Label3[0]->setText(QStringLiteral("Available free space on ") + DriveLabel(drive));
    // Measures the two texts, so it has to come after both have been set.
    FitFreeSpaceRow();
    // Rewrites the folder when the user picks a drive: "C:\Tools" with "D:" becomes "D:\Tools".
    // While code is selecting the drive, the flag is off and the text stays.
    if (m_FormReady && !drive.isEmpty())
        txtInstallDirectory->setText(InstallDirectoryForDrive(txtInstallDirectory->text(), drive, drives));
}

// The free-space text takes the room it needs at the right of its row; the
// label before it keeps the rest, its font made smaller if it must.
void frmWizard::FitFreeSpaceRow()
{
    QLabel* name = Label3[0];
    QLabel* amount = Label3[2];
    // Works from the designed rectangles each time, not from the current geometry, so an amount
    // that once needed more room does not leave the row shifted for later drives.
    const QRect designName = InPixels(QRect(120, 690, 2580, 255));
    const QRect designAmount = InPixels(QRect(2700, 690, 1980, 255));
    const int needed = amount->fontMetrics().horizontalAdvance(amount->text()) + 4;
    const int right = designAmount.right();
    const int width = std::max(designAmount.width(), needed);
    // Widens to the left with the right edge fixed. QRect::right() is x + width - 1, hence the +
    // 1: with right = 311 and width = 150 the label starts at 162 and again ends at 311.
    amount->setGeometry(right - width + 1, designAmount.y(), width, designAmount.height());
    name->setGeometry(designName.x(), designName.y(), amount->x() - designName.x() - 4, designName.height());
    name->setWordWrap(false);
    // If the smallest font is still too wide, the eliding label shortens the text when it paints.
    FitFontToWidth(name, name->text(), name->width() - 2);
}

// Connected to the engine's FinishPagePrepared signal, so m_Engine exists whenever it runs. The
// page may still be hidden at that point; setVisible then records the wish on each box, and
// isHidden in NextInstall reads that same flag.
void frmWizard::ShowFinishPage()
{
    const FinishPageState& finish = m_Engine->FinishPage();
    Label1[0]->setText(finish.label0);
    lblFinishNote->setText(finish.note);
    Label1[1]->setText(finish.label1);
    Check2[0]->setText(finish.check0Caption);
    Check2[1]->setText(finish.check1Caption);
    Check2[0]->setVisible(finish.check0Visible);
    Check2[1]->setVisible(finish.check1Visible);
    Check2[2]->setVisible(finish.check2Visible);
}

// A folder that already holds files of someone else's is used as chosen,
// but not without a word: the user's files stay, and so does the folder
// when the product is removed.
bool frmWizard::ConfirmInstallFolder()
{
    // Answers true when the installation may go on. A folder that does not exist yet, or is empty,
    // raises no question; hidden and system entries count as content, so a folder that merely
    // looks empty is still asked about.
    const QString folder = InstallEngine::InstallFolderFromText(txtInstallDirectory->text());
    const QFileInfo info(folder);
    if (!info.isDir() ||
        QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return true;
    if (InstallRecord(folder, m_ProductName).Load())
        return true; // an earlier install of the product: an upgrade
    return platform::Prompt().Message(
               QStringLiteral("The folder ") + folder + QStringLiteral(" is not empty. ") + m_ProductName +
                   QStringLiteral(" will be installed beside the files it holds, which stay as they are; "
                                  "removing ") +
                   m_ProductName +
                   QStringLiteral(" later deletes only what Setup installed.\n\nInstall into this folder?"),
               platform::PromptButtons::YesNo, QString()) == platform::PromptAnswer::Yes;
}

// The engine's signals move the step to the copying page during the pass; the result then decides
// where the wizard lands. The caller must have settled the folder with ConfirmInstallFolder first.
void frmWizard::RunInstallPass()
{
    // The pass reports progress to the window while it runs, so a click could arrive in the
    // middle; the flag makes the button handlers ignore it.
    m_Busy = true;
    m_Engine->SetCloseWait(m_CloseWaitMs);
    const InstallEngine::PassResult result = m_Engine->RunInstallPass(txtInstallDirectory->text());
    m_Busy = false;
    switch (result) {
    case InstallEngine::PassResult::Installed:
        m_CurrentStep = 4;
        break;
    case InstallEngine::PassResult::BackToLocation:
        // Back to the location page even if the automatic installation had skipped it, so the user
        // can choose another folder and press Next again.
        m_CurrentStep = 2;
        break;
    case InstallEngine::PassResult::ProgramEnds:
        EndProgram(1);
        break;
    }
}

// Works in a fixed order: ask the product to close and wait for it, ask about user data, pass on
// the feedback, then remove. Cancelling the wait is the one way out that leaves the wizard running
// on its current page.
void frmWizard::RunRemoval()
{
    m_Busy = true;
    // A product still running would write its settings back on its way out
    // and keep its files busy: the removal waits for it, or does not start.
    m_Uninstaller->WriteCloseRequest();
    // Each Retry waits the full time again, and there is no limit on the number of retries. Any
    // answer other than Retry ends the attempt.
    while (!m_Uninstaller->WaitForProductToClose(m_CloseWaitMs)) {
        const platform::PromptAnswer answer = platform::Prompt().Message(
            UninstallEngine::StillRunningMessage(m_ProductName) +
                QStringLiteral(" Choose Retry once it has closed, or Cancel to keep it installed."),
            platform::PromptButtons::RetryCancel, QString());
        if (answer != platform::PromptAnswer::Retry) {
            m_Busy = false;
            return; // nothing removed; the feedback page stays
        }
    }
    // Asked once, the answer that deletes nothing first.
    if (m_Uninstaller->HasUserData())
        m_Uninstaller->SetRemoveUserData(platform::Prompt().Message(m_Uninstaller->UserDataQuestion(),
                                                                    platform::PromptButtons::YesNoDefaultNo,
                                                                    QString()) ==
                                         platform::PromptAnswer::Yes);
    UninstallFeedback feedback;
    feedback.reason = Text2->toPlainText();
    feedback.emailAddress = Text3->text();
    feedback.emailWhenFixed = Option1[0]->isChecked();
    // The feedback step returns the folder to remove. The text box just carries it to RunRemoval
    // below, since the location page belongs to the install set.
    txtInstallDirectory->setText(m_Uninstaller->RunFeedbackStep(feedback));
    cmbInstallationType->setCurrentIndex(0);
    m_CurrentStep = 2;
    const UninstallEngine::RemovalResult result = m_Uninstaller->RunRemoval(txtInstallDirectory->text());
    m_Busy = false;
    if (result == UninstallEngine::RemovalResult::Removed) {
        // LoadScript has already put the plain sentence on the last page; it is replaced only when
        // there is something kept to report.
        const QString kept = m_Uninstaller->KeptNote();
        if (!kept.isEmpty())
            Label1[2]->setText(QStringLiteral("The removal of ") + m_ProductName +
                               QStringLiteral(" is complete.\n\n") + kept);
        m_CurrentStep = 4;
    } else {
        EndProgram(1);
    }
}

// Stops the wizard but does not quit the application itself: the ProgramEnded signal tells its
// receiver to do that. The callers pass 0 after Finish or Cancel and 1 when a pass or a removal
// did not go through.
void frmWizard::EndProgram(int exitCode)
{
    m_ExitCode = exitCode;
    // Without this a later tick could still switch pages in a wizard that has ended.
    tmrStep->stop();
    hide();
    Q_EMIT ProgramEnded(exitCode);
}

bool frmWizard::IsUninstallCommandLine(const QStringList& arguments)
{
    return ArgumentContains(arguments, "UNINSTALL");
}

bool frmWizard::IsRenameCommandLine(const QStringList& arguments)
{
    return ArgumentContains(arguments, "RENAME");
}

void frmWizard::CenterOnScreen()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A second screen need not start at 0, so its origin is added: a 640-wide window on a
    // 1920-wide screen that begins at x = 1920 goes to 1920 + (1920 - 640) / 2 = 2560.
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - frameGeometry().width()) / 2,
         area.y() + (area.height() - frameGeometry().height()) / 2);
}

// Shows the page of the current step in place of the one shown before.
// Buttons only change the step; this tick does all the showing.
void frmWizard::tmrStep_Timer()
{
    // Most ticks end here, with nothing changed. If the step changes more than once between two
    // ticks, only the latest page is shown: the step 2 that the automatic installation passes
    // through need not appear.
    if (m_CurrentStep == m_ShownStep || m_CurrentStep > LastStep)
        return;
    const Pages& pages = ModePages();
    GroupFrame* next = pages[m_CurrentStep];
    GroupFrame* previous = pages[m_ShownStep];

    // The old page is hidden and shrunk before the new one is placed, so two pages do not overlap
    // in the same spot.
    previous->SetCaption(QString());
    previous->hide();
    previous->setGeometry(kHiddenPage);

    next->SetCaption(QString());
    next->setGeometry(InPixels(kShownPage));
    next->show();
    next->raise();
    // Recorded as soon as the page is up, so the next tick finds nothing to do.
    m_ShownStep = m_CurrentStep;

    cmdNext->setText(m_CurrentStep == LastStep ? QStringLiteral("Finish") : QStringLiteral("Next >"));
    // Once the pass or the removal has run there is no page to go back to:
    // it would only run again on what is already done.
    cmdBack->setVisible(m_CurrentStep != 0 && m_CurrentStep < 3);
    cmdBack->setEnabled(m_CurrentStep != 0 && m_CurrentStep < 3);
    barSteps->SetValue(m_CurrentStep);
    // The agreement page starts at its check box, not at whatever button
    // the last key press left the focus on.
    if (!m_Uninstall && m_CurrentStep == 1)
        Check1->setFocus();
    // Steps count from 0 inside the code and from 1 in the title, so the first page reads "Step
    // 1".
    setWindowTitle(QStringLiteral("%1 (Step %2 of %3)")
                       .arg(m_Uninstall ? QStringLiteral("Uninstallation Wizard")
                                        : QStringLiteral("Installation Wizard"))
                       .arg(m_CurrentStep + 1)
                       .arg(LastStep + 1));
}

void frmWizard::cmdBack_Click()
{
    // Tested here as well, because the button disappears with the next tick and not at the moment
    // the step changes; a quick click in between must not leave a finished pass.
    if (m_Busy || m_CurrentStep >= 3)
        return;
    if (m_CurrentStep > 0)
        --m_CurrentStep;
    // Next is disabled only until the agreement is given; back on the first
    // page it must lead there again, or the wizard could go nowhere.
    if (m_CurrentStep == 0)
        cmdNext->setEnabled(true);
}

// Next runs the action of the page it leaves, then moves on. Without a
// script the pages only move, and the last one stays.
void frmWizard::cmdNext_Click()
{
    if (m_Busy)
        return;
    if (m_Uninstall)
        NextUninstall();
    else
        NextInstall();
}

// Branches that start a pass or end the program return at once, because they set the step
// themselves; the others fall through to the common step forward at the end.
void frmWizard::NextInstall()
{
    if (m_CurrentStep == 0) {
        // The agreement box enables it again.
        cmdNext->setEnabled(false);
    } else if (m_Engine && m_CurrentStep == 1 && cmbInstallationType->currentIndex() == 0) {
        // Auto-Installation: straight into the folder shown on the location page.
        ++m_CurrentStep;
        // The step has already moved to the location page, so if the user declines the folder, the
        // wizard stops there and another one can be chosen.
        if (ConfirmInstallFolder())
            RunInstallPass();
        return;
    } else if (m_Engine && m_CurrentStep == 2) {
        // Declining leaves the step unchanged, and the user stays on the location page.
        if (ConfirmInstallFolder())
            RunInstallPass();
        return;
    } else if (m_Engine && m_CurrentStep == LastStep) {
        // A hidden option is still ticked from its creation, so it counts as chosen only if it was
        // also offered.
        m_Engine->RunFinishActions(Check2[0]->isChecked() && !Check2[0]->isHidden(),
                                   Check2[1]->isChecked() && !Check2[1]->isHidden(),
                                   Check2[2]->isChecked() && !Check2[2]->isHidden());
        EndProgram(0);
        return;
    }
    if (m_CurrentStep < LastStep)
        ++m_CurrentStep;
}

void frmWizard::NextUninstall()
{
    // Without a loaded script there is no uninstaller, and the pages simply advance to the last
    // one.
    if (m_Uninstaller) {
        if (m_CurrentStep == 0) {
            m_Uninstaller->ShowCloseInstructions();
        } else if (m_CurrentStep == 1) {
            // Returns without the step forward below: the removal sets the step itself, or leaves
            // it on the feedback page if the user cancels the wait.
            RunRemoval();
            return;
        } else if (m_CurrentStep == LastStep) {
            EndProgram(0);
            return;
        }
    }
    if (m_CurrentStep < LastStep)
        ++m_CurrentStep;
}

// Cancel deletes the staged files, once the user has confirmed it, and ends
// the program. The files beside a Setup that runs from the product's own
// install folder are the installed product, not staged files, and stay.
void frmWizard::cmdCancel_Click()
{
    if (m_Busy)
        return;
    // With no script loaded there is no setup folder and nothing to delete, so the program just
    // ends.
    if (!m_SetupFolder.isEmpty()) {
        const QString recorded =
            FullRegistry::GetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, ProductSettingsKey(m_ProductName),
                                      QStringLiteral("InstallDirectory"), QString());
        // The canonical path resolves links and "..", so two spellings of one folder compare
        // equal. It is empty for a folder that does not exist, and the test below rejects that
        // case; otherwise two missing folders would count as the same.
        const QString setupFolder = QFileInfo(m_SetupFolder).canonicalFilePath();
        const bool installed =
            !recorded.isEmpty() && !setupFolder.isEmpty() &&
            QFileInfo(InstallEngine::InstallFolderFromText(recorded)).canonicalFilePath() == setupFolder;
        // Takes only files that exist and whose listed name stays inside the setup folder:
        // absolute names and names containing ".." are passed over. If the list ends up empty,
        // Cancel asks nothing.
        QStringList staged;
        if (!installed)
            for (const QString& name : m_StagedFiles)
                if (!name.isEmpty() && !QDir::isAbsolutePath(name) && !name.contains(QLatin1String("..")) &&
                    QFileInfo::exists(m_SetupFolder + QLatin1Char('/') + name))
                    staged << m_SetupFolder + QLatin1Char('/') + name;
        // Deleting the installation files cannot be taken back: a stray
        // click or key must not do it.
        if (!staged.isEmpty() &&
            platform::Prompt().Message(
                QStringLiteral("Cancel the installation of ") + m_ProductName +
                    QStringLiteral("?\n\nSetup will delete its installation files in ") + m_SetupFolder +
                    QStringLiteral(", so it cannot be run from there again."),
                platform::PromptButtons::YesNoDefaultNo, QString()) != platform::PromptAnswer::Yes)
            return;
        // Runs only after a Yes; any other answer has returned above with the files and the wizard
        // unchanged.
        for (const QString& path : staged)
            DeleteFileQuietly(path);
    }
    EndProgram(0);
}

void frmWizard::cmdHelp_Click()
{
    platform::MsgBox(QStringLiteral("Please contact ") + m_SupportAddress);
}

// Unticking the box disables Next again, so the agreement page cannot be left forwards without
// consent.
void frmWizard::Check1_Click()
{
    cmdNext->setEnabled(Check1->isChecked());
}

void frmWizard::Command1_Click()
{
    if (!m_FolderBrowser)
        return;
    const QString chosen = m_FolderBrowser(this,
                                           QStringLiteral("Please choose a folder to install ") +
                                               m_ProductName + QStringLiteral(", then click Choose."),
                                           InstallEngine::InstallFolderFromText(txtInstallDirectory->text()));
    // An empty result means the dialog was dismissed, and the folder stays as it was.
    if (chosen.isEmpty())
        return;
    // The chosen folder is taken as it is; the drive list only follows it.
    txtInstallDirectory->setText(QDir::cleanPath(chosen));
    // With the flag on, selecting the drive would run Drive1_Change and put the folder together
    // anew from the drive, changing what the user has just chosen.
    const bool ready = m_FormReady;
    m_FormReady = false;
    SelectDriveOf(txtInstallDirectory->text());
    m_FormReady = ready;
}

void frmWizard::Label5_Click()
{
    if (m_Uninstaller)
        m_Uninstaller->OpenFaq();
}

bool frmWizard::eventFilter(QObject* watched, QEvent* event)
{
    // Reacts to the release of the left button and returns true so that the event goes no further.
    // Anything else, including other events of the same label, takes the normal path.
    if (watched == Label5 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label5_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
