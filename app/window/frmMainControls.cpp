// The main window's controls: building them in code and placing them on
// every resize. The window's behaviour is in frmMain.cpp.
#include "app/window/frmMain.h"

#include "app/crawl/CrawlSession.h"
#include "app/crawl/ListEditing.h"
#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"
#include "app/fileactions/FileActions.h"
#include "app/library/PreviewPane.h"
#include "app/linktools/frmCompile.h"
#include "app/settings/RegistrySettings.h"
#include "app/settings/WindowPlacement.h"
#include "controls/GroupFrame.h"
#include "controls/PercentProgressBar.h"
#include "platform/Prompt.h"
#include "platform/System.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWebEngineView>

using crawl::ListModel;
using library::ImageTree;
using library::TreeNode;

using controls::GroupFrame;
using crawl::CrawlEngine;
namespace Twips = controls::Twips;

namespace {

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
// The View tab's tree keeps this width; the preview takes the rest.
constexpr int kTreeDesignWidth = 4200;
constexpr int kViewTop = 240;
// The Setup tab's proportions, from its design (twips): the lists and boxes
// on the left, the column of ">" and "<" buttons, the four pattern lists on
// the right; the link lists above the undo list.
constexpr int kSetupLeftWidth = 7215;
constexpr int kSetupRightWidth = 3015;
constexpr int kLinkListsHeight = 4545;
constexpr int kUndoListHeight = 1875;
// A list shows at least this many entries before the tab scrolls.
constexpr int kListMinimumRows = 3;

// Watches the tree's mouse for the preview: a press, and a release with its
// button (1 left, 2 right, 4 middle) and shift state (1 Shift, 2 Ctrl, 4 Alt).
// It only listens; the tree handles every event as usual.
class TreeMouseWatcher final : public QObject {
public:
    TreeMouseWatcher(QObject* parent, std::function<void()> down, std::function<void(int, int)> up)
        : QObject(parent), m_Down(std::move(down)), m_Up(std::move(up))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            m_Down();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const Qt::KeyboardModifiers keys = mouse->modifiers();
            const int shift = (keys.testFlag(Qt::ShiftModifier) ? 1 : 0) |
                              (keys.testFlag(Qt::ControlModifier) ? 2 : 0) |
                              (keys.testFlag(Qt::AltModifier) ? 4 : 0);
            // The tree chose its node at the press, so the selection is
            // already the one the release refers to.
            m_Up(int(mouse->button()), shift);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_Down;
    std::function<void(int, int)> m_Up;
};

// Shows each parse page with its number of link parses beside the address;
// the entry's text stays the address.
class ParseDepthDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (const auto* model = qobject_cast<const ListModel*>(index.model()))
            option->text =
                ListEditing::ParsePageCaption(model->Text(index.row()), model->ItemData(index.row()));
    }
};

} // namespace

// ---------------------------------------------------------------- building

void frmMain::CreateFrames(QWidget* host)
{
    for (int i = 0; i < int(Frame1.size()); ++i) {
        Frame1[i] = new GroupFrame(QString::fromLatin1(kFrameCaptions[i]), host);
        Frame1[i]->setObjectName(QStringLiteral("Frame1_%1").arg(i));
    }
}

QPushButton* frmMain::CreateButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

QLabel* frmMain::CreateCaption(QWidget* parent, const QString& text, QWidget* names)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(names);
    return label;
}

QListView* frmMain::CreateList(const char* name, ListModel* model, bool multiSelect)
{
    auto* list = new QListView(m_SetupPage);
    list->setObjectName(QLatin1String(name));
    list->setModel(model);
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
    // The model's selected entry and the view's current row follow each other.
    connect(model, &ListModel::ListIndexChanged, list, [list, model](int index) {
        const QModelIndex current = model->index(index, 0);
        if (list->currentIndex().row() == index && (index < 0 || list->selectionModel()->isSelected(current)))
            return;
        if (index < 0) {
            list->selectionModel()->clear();
        } else {
            list->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
            list->scrollTo(current);
        }
    });
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, list,
            [this, list, model](const QModelIndex& current) {
                model->SetListIndex(current.isValid() ? current.row() : -1);
                if (list->hasFocus())
                    ListClicked(list);
            });
    connect(list, &QAbstractItemView::clicked, this, [this, list] { ListClicked(list); });
    return list;
}

void frmMain::CreateViewTab()
{
    GroupFrame* frame = Frame1[0];
    Picture2 = new PreviewPane(frame);
    connect(Picture2, &PreviewPane::ThumbnailClicked, this, &frmMain::Image1_Click);

    TreeView1 = new QTreeWidget(frame);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setUniformRowHeights(true);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The tree model's selection is what the file actions work on.
        ImageTree& tree = m_Session->tree;
        TreeNode* node = item ? tree.Find(item->data(0, Qt::UserRole).toString()) : nullptr;
        if (node != tree.SelectedItem())
            tree.SetSelectedItem(node);
        if (node && !m_TreeFollowsModel)
            TreeView1_NodeClick(node);
    });
    TreeView1->viewport()->installEventFilter(new TreeMouseWatcher(
        TreeView1->viewport(), [this] { TreeView1_MouseDown(); },
        [this](int button, int shift) {
            TreeView1_MouseUp(button, shift);
            if (button == 1)
                TreeView1_Click();
        }));
    // Delete, Ctrl+Z and the hot keys are the window's keyboard commands
    // (Form_KeyUp), so they work from any control of the View tab.

    Label1 = new QLabel(frame);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setAutoFillBackground(true);
    Label1->setFrameShape(QFrame::StyledPanel);
    Label1->hide();
}

void frmMain::CreateGetTab()
{
    GroupFrame* frame = Frame1[1];
    txtURL = new QLineEdit(frame);
    txtURL->setObjectName(QStringLiteral("txtURL"));
    cmdVisit = CreateButton(frame, "cmdVisit", QStringLiteral("Visit"));
    cmdGo[0] = CreateButton(frame, "cmdGo_0", QStringLiteral("Start"));
    cmdStop = CreateButton(frame, "cmdStop", QStringLiteral("Stop"));
    cmdStop->setEnabled(false);

    if (auto* web = qobject_cast<crawl::WebEngineBrowserHost*>(m_Browser.get())) {
        auto* view = new QWebEngineView(frame);
        view->setPage(web->Page());
        WebBrowser1 = view;
    } else {
        // A host without a view crawls unseen; the place stays empty.
        WebBrowser1 = new QWidget(frame);
    }
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    // The address box takes the width the buttons leave; the browser takes
    // everything below them. The frame's layout keeps clear of its caption.
    auto* row = new QHBoxLayout;
    row->addWidget(txtURL, 1);
    for (QPushButton* button : {cmdVisit, cmdGo[0], cmdStop}) {
        button->setMinimumWidth(qMax(Twips::ToPixels(735), button->sizeHint().width()));
        row->addWidget(button);
    }
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(Twips::ToPixels(60), Twips::ToPixels(30), Twips::ToPixels(60),
                               Twips::ToPixels(60));
    column->addLayout(row);
    column->addWidget(WebBrowser1, 1);
}

void frmMain::CreateSetupTab()
{
    // The controls stand on a page inside the frame, placed by its layout in
    // the design's proportions. The page is never smaller than the size at
    // which every control shows whole; in a smaller window it scrolls.
    m_SetupScroll = new QScrollArea(Frame1[2]);
    m_SetupScroll->setObjectName(QStringLiteral("SetupScroll"));
    m_SetupScroll->setFrameShape(QFrame::NoFrame);
    m_SetupScroll->setWidgetResizable(true);
    m_SetupPage = new QWidget;
    m_SetupPage->setObjectName(QStringLiteral("SetupPage"));
    m_SetupScroll->setWidget(m_SetupPage);
    QWidget* frame = m_SetupPage;
    CrawlEngine& engine = *m_Session->engine;

    cmdPause = CreateButton(frame, "cmdPause", QStringLiteral("Pause"));
    cmdGo[1] = CreateButton(frame, "cmdGo_1", QStringLiteral("Start"));
    Command1 = CreateButton(frame, "Command1", QStringLiteral("Link Analyzer"));
    cmdResume = CreateButton(frame, "cmdResume", QStringLiteral("Resume"));

    ParseName = new QLineEdit(frame);
    ParseName->setObjectName(QStringLiteral("ParseName"));
    txtParseNum = new QLineEdit(QStringLiteral("0"), frame);
    txtParseNum->setObjectName(QStringLiteral("txtParseNum"));
    txtFilePath = new QLineEdit(frame);
    txtFilePath->setObjectName(QStringLiteral("txtFilePath"));
    txtFilePath->setReadOnly(true);
    cmdDir = CreateButton(frame, "cmdDir", QStringLiteral("..."));

    Label15 = new QLabel(QStringLiteral("Duplicate Files = "), frame);
    Label15->setObjectName(QStringLiteral("Label15"));
    Label15->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label13 = new QLabel(frame);
    Label13->setObjectName(QStringLiteral("Label13"));
    Label16 = new QLabel(frame);
    Label16->setObjectName(QStringLiteral("Label16"));
    UndoShow = new QPlainTextEdit(frame);
    UndoShow->setObjectName(QStringLiteral("UndoShow"));
    UndoShow->setReadOnly(true);
    UndoShow->setLineWrapMode(QPlainTextEdit::NoWrap);
    UndoShow->setPlaceholderText(QStringLiteral("Moves, copies and deletes are listed here, newest first; "
                                                "Ctrl+Z on the View tab takes back the first."));

    lstExcluded = CreateList("lstExcluded", &engine.Excluded(), true);
    lstSelected = CreateList("lstSelected", &engine.Selected(), true);
    lstParsePages = CreateList("lstParsePages", &engine.ParsePages(), false);
    lstAddLikeLinks = CreateList("lstAddLikeLinks", &engine.AddLikeLinks(), false);
    lstExcludedLikeLinks = CreateList("lstExcludedLikeLinks", &engine.ExcludedLikeLinks(), false);
    lstExcludedLikeImages = CreateList("lstExcludedLikeImages", &engine.ExcludedLikeImages(), false);
    lstParsePages->setItemDelegate(new ParseDepthDelegate(lstParsePages));

    auto* cmdSelect = CreateButton(frame, "cmdSelect", QStringLiteral(">"));
    auto* cmdSelectAll = CreateButton(frame, "cmdSelectAll", QStringLiteral(">>"));
    auto* cmdUnselect = CreateButton(frame, "cmdUnselect", QStringLiteral("<"));
    auto* cmdUnselectAll = CreateButton(frame, "cmdUnselectAll", QStringLiteral("<<"));

    // The small ">" and "<" beside each of the four lists the entry box feeds.
    struct Pair {
        const char* select;
        const char* unselect;
        QListView* list;
        const char* caption;
    };
    const Pair pairs[] = {
        {"cmdSelectParse", "cmdUnselectParse", lstParsePages, "Parse web pages  !!! Start Here !!!"},
        {"cmdSelectAddLike", "cmdUnselectAddLike", lstAddLikeLinks, "Add Links Like"},
        {"cmdSelectExLike", "cmdUnselectExLike", lstExcludedLikeLinks, "Exclude Links Like"},
        {"cmdSelectExImages", "cmdUnselectExImages", lstExcludedLikeImages, "Exclude Images Like"}};

    // Small buttons are as wide as their text needs, not as a push button's
    // usual width.
    auto narrow = [](QPushButton* button) {
        button->setFixedWidth(
            qMax(Twips::ToPixels(375), button->fontMetrics().horizontalAdvance(button->text()) + 14));
    };
    // Lists show a few entries at least; below that the tab scrolls.
    for (QListView* list : {lstExcluded, lstSelected, lstParsePages, lstAddLikeLinks, lstExcludedLikeLinks,
                            lstExcludedLikeImages})
        list->setMinimumHeight(kListMinimumRows * list->fontMetrics().height() + 2 * list->frameWidth() + 4);
    UndoShow->setMinimumHeight(2 * UndoShow->fontMetrics().lineSpacing() + 2 * UndoShow->frameWidth() + 8);
    // The count never pushes its neighbours about as it grows.
    Label15->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label15->setMinimumWidth(
        Label15->fontMetrics().horizontalAdvance(QStringLiteral("Duplicate Files = 32767")) +
        2 * Label15->margin() + 2);
    const int captionGap = 1; // between a caption and the control it names
    auto captioned = [captionGap](QLayout* heading, QWidget* control, int stretch = 0) {
        auto* box = new QVBoxLayout;
        box->setSpacing(captionGap);
        box->addLayout(heading);
        box->addWidget(control, stretch);
        return box;
    };
    auto heading = [](QLabel* caption, QLabel* beside = nullptr) {
        auto* row = new QHBoxLayout;
        row->setSpacing(Twips::ToPixels(90));
        row->addWidget(caption);
        if (beside)
            row->addWidget(beside);
        row->addStretch(1);
        return row;
    };

    // Left, at the top: the crawl's buttons, and beside them the entry box
    // with the duplicate count above it and the number of link parses below.
    auto* buttons = new QGridLayout;
    buttons->addWidget(cmdPause, 0, 0);
    buttons->addWidget(cmdGo[1], 0, 1);
    buttons->setRowStretch(1, 1);
    buttons->addWidget(Command1, 2, 1);
    buttons->addWidget(cmdResume, 2, 2);
    buttons->setColumnStretch(3, 1);
    auto* entry = new QVBoxLayout;
    entry->setSpacing(captionGap);
    entry->addWidget(Label15);
    entry->addSpacing(Twips::ToPixels(60));
    entry->addLayout(captioned(
        heading(CreateCaption(frame, QStringLiteral("Item adding to a list"), ParseName)), ParseName));
    auto* depth = new QHBoxLayout;
    depth->addStretch(1);
    auto* depthBox = captioned(heading(CreateCaption(frame, QStringLiteral("# of link parses"), txtParseNum)),
                               txtParseNum);
    txtParseNum->setFixedWidth(qMax(
        Twips::ToPixels(1215), txtParseNum->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16));
    depth->addLayout(depthBox);
    entry->addLayout(depth);
    auto* top = new QHBoxLayout;
    top->addLayout(buttons, 4080);
    top->addLayout(entry, 3735);

    // Left, below: the link lists with the buttons that move links between
    // them, and the undo list.
    auto* links = new QGridLayout;
    links->setVerticalSpacing(captionGap);
    links->addLayout(heading(CreateCaption(frame, QStringLiteral("Excluded Links"), lstExcluded)), 0, 0);
    links->addLayout(heading(CreateCaption(frame, QStringLiteral("Selected Links"), lstSelected), Label16), 0,
                     2);
    links->addWidget(lstExcluded, 1, 0);
    auto* moves = new QVBoxLayout;
    for (QPushButton* button : {cmdSelect, cmdSelectAll, cmdUnselect, cmdUnselectAll}) {
        narrow(button);
        moves->addWidget(button);
    }
    moves->addStretch(1);
    links->addLayout(moves, 1, 1);
    links->addWidget(lstSelected, 1, 2);
    links->setColumnStretch(0, 1);
    links->setColumnStretch(2, 1);
    links->setRowStretch(1, 1);
    auto* left = new QVBoxLayout;
    left->addLayout(top);
    left->addLayout(links, kLinkListsHeight);
    left->addLayout(
        captioned(heading(CreateCaption(frame, QStringLiteral("Undo List"), UndoShow)), UndoShow, 1),
        kUndoListHeight);

    // Right: the target folder and the four lists, each list with its ">"
    // and "<" on its left.
    auto* right = new QGridLayout;
    right->setVerticalSpacing(captionGap);
    auto* target = new QHBoxLayout;
    target->setSpacing(3);
    target->addWidget(txtFilePath, 1);
    narrow(cmdDir);
    target->addWidget(cmdDir);
    right->addLayout(heading(CreateCaption(frame, QStringLiteral("Target Path"), txtFilePath)), 0, 1);
    right->addLayout(target, 1, 1);
    int row = 2;
    for (const Pair& pair : pairs) {
        QListView* list = pair.list;
        auto* add = CreateButton(frame, pair.select, QStringLiteral(">"));
        auto* take = CreateButton(frame, pair.unselect, QStringLiteral("<"));
        add->setToolTip(QStringLiteral("Add the entry box's text to this list"));
        take->setToolTip(QStringLiteral("Take the selected entry back into the entry box"));
        connect(add, &QPushButton::clicked, this, [this, list] { SelectParse(list); });
        connect(take, &QPushButton::clicked, this, [this, list] { UnSelectParse(list); });
        auto* pairBox = new QVBoxLayout;
        for (QPushButton* button : {add, take}) {
            narrow(button);
            pairBox->addWidget(button);
        }
        pairBox->addStretch(1);
        right->setRowMinimumHeight(row, Twips::ToPixels(120)); // apart from the list above
        right->addLayout(heading(CreateCaption(frame, QString::fromLatin1(pair.caption), list),
                                 list == lstParsePages ? Label13 : nullptr),
                         row + 1, 1);
        right->addLayout(pairBox, row + 2, 0);
        right->addWidget(list, row + 2, 1);
        right->setRowStretch(row + 2, 1);
        row += 3;
    }
    right->setColumnStretch(1, 1);

    auto* page = new QHBoxLayout(frame);
    page->setContentsMargins(Twips::ToPixels(60), Twips::ToPixels(60), Twips::ToPixels(60),
                             Twips::ToPixels(60));
    page->setSpacing(Twips::ToPixels(90));
    page->addLayout(left, kSetupLeftWidth);
    page->addLayout(right, kSetupRightWidth);

    connect(cmdSelect, &QPushButton::clicked, this, [this] { TransferLinks(0); });
    connect(cmdSelectAll, &QPushButton::clicked, this, [this] { TransferLinks(1); });
    connect(cmdUnselect, &QPushButton::clicked, this, [this] { TransferLinks(2); });
    connect(cmdUnselectAll, &QPushButton::clicked, this, [this] { TransferLinks(3); });
    connect(lstExcluded, &QAbstractItemView::doubleClicked, this, [this] { TransferLinks(0); });
    connect(lstSelected, &QAbstractItemView::doubleClicked, this, [this] { TransferLinks(2); });

    connect(ParseName, &QLineEdit::textChanged, this, &frmMain::ParseName_Change);
    connect(txtFilePath, &QLineEdit::textChanged, this, &frmMain::txtFilePath_Change);
    connect(cmdDir, &QPushButton::clicked, this, &frmMain::cmdDir_Click);
    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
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
        if (i >= 1 && i <= 5) // the status texts: at least the panel's heading fits whole
            panel->setMinimumWidth(panel->fontMetrics().horizontalAdvance(panel->text()) +
                                   2 * panel->frameWidth() + 2 * panel->margin() + 4);
        else if (shares[i] == 0)
            // Room for the clock's longest text, about an inch at most.
            panel->setMinimumWidth(qMin(Twips::ToPixels(kClockPanelWidth),
                                        qMax(Twips::ToPixels(1000), panel->fontMetrics().horizontalAdvance(
                                                                        ClockText(QTime(23, 59, 59))) +
                                                                        2 * panel->frameWidth() + 4)));
        bar->addWidget(panel, shares[i]);
        m_Panels[i] = panel;
    }
    m_Panels[3]->installEventFilter(this); // a crawl's summary opens its failures
    // The progress bar lies over the first panel and covers its text; it
    // keeps room for its percentage.
    m_Panels[0]->setMinimumWidth(m_Panels[0]->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 8);
    // Its own text, which the bar covers, never shows beside the bar.
    QPalette covered = m_Panels[0]->palette();
    covered.setColor(QPalette::WindowText, Qt::transparent);
    m_Panels[0]->setPalette(covered);
    Progress1 = new controls::PercentProgressBar(m_Panels[0]);
    Progress1->setObjectName(QStringLiteral("Progress1"));
    auto* layout = new QHBoxLayout(m_Panels[0]);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(Progress1);
}

void frmMain::CreateMenus()
{
    auto action = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    crawl::CrawlSession& session = *m_Session;

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    connect(action(file, "mnuSaveTreeList", QStringLiteral("Save &Tree List")), &QAction::triggered, this,
            [&session] { session.treeList.SaveTreeListCommand(); });
    connect(action(file, "mnuOpenTreeList", QStringLiteral("Open &Tree List")), &QAction::triggered, this,
            [&session] { session.treeList.OpenTreeList(); });
    connect(action(file, "mnuSaveOldLinks", QStringLiteral("Save Old Links")), &QAction::triggered, this,
            [&session] { session.oldLinks.SaveOldLinks(); });
    QAction* compile = action(file, "mnuCompile", QStringLiteral("Compile Old Links"));
    compile->setVisible(false); // a maintenance tool that nothing shows
    connect(compile, &QAction::triggered, this, [this, compile] {
        frmCompile* window =
            frmCompile::CompileOldLinks(m_Session->oldLinks, m_Session->TargetFolder(), this);
        if (window)
            connect(window, &frmCompile::Compiled, compile, [compile] { compile->setEnabled(false); });
    });
    connect(action(file, "mnuSaveOptions", QStringLiteral("Save All Options")), &QAction::triggered, this,
            &frmMain::mnuSaveOptions_Click);
    file->addSeparator();
    connect(action(file, "mnuExitNow", QStringLiteral("C&lose Without Saving")), &QAction::triggered, this,
            &frmMain::mnuExitNow_Click);
    connect(action(file, "mnuExitW", QStringLiteral("E&xit")), &QAction::triggered, this,
            &frmMain::mnuExitW_Click);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("mnuEdit"));
    connect(action(edit, "mnuEditMenuEditor", QStringLiteral("Menu Editor")), &QAction::triggered, this,
            &frmMain::ShowMenuEditor);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    connect(action(tools, "mnuCheckAll", QStringLiteral("Check &All Parses")), &QAction::triggered, this,
            [&session] { ListEditing::CheckAll(session.engine->ParsePages(), true); });
    connect(action(tools, "mnuUncheckAll", QStringLiteral("&Uncheck All Parses")), &QAction::triggered, this,
            [&session] { ListEditing::CheckAll(session.engine->ParsePages(), false); });
    tools->addSeparator();
    connect(action(tools, "mnuOpenOldList", QStringLiteral("Open Old List")), &QAction::triggered, this,
            &frmMain::mnuOpenOldList_Click);
    QAction* openCompiled = action(tools, "mnuOpenCompiledOldList", QStringLiteral("Open Compiled Old List"));
    openCompiled->setVisible(false);
    connect(openCompiled, &QAction::triggered, this, [&session] { session.oldLinks.OpenCompiledOldList(); });
    // The undo journal comes with the file actions.
    connect(action(tools, "mnuClearUndo", QStringLiteral("&Clear Undo")), &QAction::triggered, this, [this] {
        if (m_Actions)
            m_Actions->ClearUndo();
    });
    connect(action(tools, "mnuForgetFetchedPictures", QStringLiteral("Forget Fetched Pictures")),
            &QAction::triggered, this, &frmMain::mnuForgetFetchedPictures_Click);
    connect(action(tools, "mnuClearBrowserData", QStringLiteral("Clear Browser Data")), &QAction::triggered,
            this, &frmMain::mnuClearBrowserData_Click);
    tools->addSeparator();
    connect(action(tools, "mnuShowFailures", QStringLiteral("Failed Pages and Pictures...")),
            &QAction::triggered, this, &frmMain::ShowFailures);

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    mnuImagesLastPage = action(options, "mnuImagesLastPage", QStringLiteral("&Images Only On Last Page"));
    mnuSaveAlways = action(options, "mnuSaveAlways", QStringLiteral("&Save Always"));
    mnuRunStartup = action(options, "mnuRunStartup", QStringLiteral("Run At Startup"));
    options->addSeparator();
    mnuShowPicturesWhileCrawling =
        action(options, "mnuShowPicturesWhileCrawling", QStringLiteral("Show Pictures While Crawling"));
    mnuSkipFetchedPictures =
        action(options, "mnuSkipFetchedPictures", QStringLiteral("Skip Pictures Already Fetched"));
    mnuFollowViews = action(options, "mnuFollowViews", QStringLiteral("Follow Views Within a Page"));
    mnuSkipSmallPictures =
        action(options, "mnuSkipSmallPictures", QStringLiteral("Skip Pictures Smaller Than..."));
    mnuSkipSmallPictures->setCheckable(true);
    connect(mnuSkipSmallPictures, &QAction::triggered, this, &frmMain::mnuSkipSmallPictures_Click);
    for (QAction* a : {mnuImagesLastPage, mnuSaveAlways, mnuRunStartup, mnuShowPicturesWhileCrawling,
                       mnuSkipFetchedPictures, mnuFollowViews})
        a->setCheckable(true);
    connect(mnuFollowViews, &QAction::toggled, this,
            [&session](bool on) { session.engine->FollowViews = on; });
    connect(mnuShowPicturesWhileCrawling, &QAction::toggled, this,
            [&session](bool on) { session.engine->ShowPicturesWhileCrawling = on; });
    connect(mnuSkipFetchedPictures, &QAction::toggled, this,
            [&session](bool on) { session.engine->SkipFetchedPictures = on; });
    connect(mnuImagesLastPage, &QAction::toggled, this,
            [&session](bool on) { session.engine->ImagesLastPage = on; });
    connect(mnuSaveAlways, &QAction::toggled, this, [&session](bool on) { session.engine->SaveAlways = on; });
    // Only a click writes or deletes the autostart entry; loading the check
    // mark at start-up does not touch it.
    connect(mnuRunStartup, &QAction::triggered, this, &frmMain::mnuRunStartup_Click);
    options->addSeparator();
    mnuFastCrawl = action(options, "mnuFastCrawl", QStringLiteral("Fast Crawl (No Scripts)"));
    mnuFastCrawl->setCheckable(true);
    mnuFastCrawl->setToolTip(QStringLiteral("Load pages without running their scripts: much faster, but "
                                            "pictures a page adds by script are not found"));
    connect(mnuFastCrawl, &QAction::toggled, this, [&session](bool on) { session.options.fastCrawl = on; });
    connect(action(options, "mnuRequestDelay", QStringLiteral("Delay Between Requests...")),
            &QAction::triggered, this, &frmMain::mnuRequestDelay_Click);
    mnuCrawlEvery = options->addMenu(QStringLiteral("Crawl Every..."));
    mnuCrawlEvery->setObjectName(QStringLiteral("mnuCrawlEvery"));
    auto* every = new QActionGroup(mnuCrawlEvery);
    QList<int> choices{0};
    for (int hours : basRegistrySettings::kCrawlEveryHours)
        choices << hours;
    for (int hours : choices) {
        QAction* choice = mnuCrawlEvery->addAction(
            hours == 0 ? QStringLiteral("Off")
                       : (hours == 1 ? QStringLiteral("1 Hour") : QStringLiteral("%1 Hours").arg(hours)));
        choice->setObjectName(QStringLiteral("mnuCrawlEvery_%1").arg(hours));
        choice->setCheckable(true);
        choice->setData(hours);
        choice->setChecked(hours == 0);
        every->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, hours] { SetCrawlEvery(hours); });
    }
    // How the crawl treats today's web; both start checked, as the engine does.
    options->addSeparator();
    mnuFollowHttps = action(options, "mnuFollowHttps", QStringLiteral("Follow https Links"));
    mnuSendPageAddress =
        action(options, "mnuSendPageAddress", QStringLiteral("Send Page Address With Pictures"));
    for (QAction* a : {mnuFollowHttps, mnuSendPageAddress}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    connect(mnuFollowHttps, &QAction::toggled, this,
            [&session](bool on) { session.engine->FollowHttps = on; });
    connect(mnuSendPageAddress, &QAction::toggled, this,
            [&session](bool on) { session.engine->SendPageAddress = on; });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    QAction* topics = action(help, "mnuHelpTopics", QStringLiteral("Help Topics"));
    topics->setShortcut(QKeySequence(Qt::Key_F1));
    topics->setShortcutContext(Qt::ApplicationShortcut);
    connect(topics, &QAction::triggered, this, &frmMain::mnuHelpTopics_Click);

    // The tray icon's pop-up menu.
    mnuShowIDL = new QMenu(this);
    mnuShowIDL->setObjectName(QStringLiteral("mnuShowIDL"));
    connect(action(mnuShowIDL, "mnuShow", QStringLiteral("&Show Vollmark")), &QAction::triggered, this,
            [this] {
                ShowFromTray();
                RemoveTrayIcon();
            });
    mnuShowIDL->addSeparator();
    connect(action(mnuShowIDL, "mnuExit", QStringLiteral("E&xit")), &QAction::triggered, this,
            &frmMain::mnuExit_Click);

    // The tree's context menu.
    CreateLocationMenu();
}

void frmMain::CreateTray()
{
    m_TrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    m_TrayIcon = new QSystemTrayIcon(windowIcon(), this);
    m_TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    m_TrayIcon->setToolTip(basRegistrySettings::ProductName());
    m_TrayIcon->setContextMenu(mnuShowIDL);
    connect(m_TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            ShowFromTray(); // the icon stays
    });
}

// ---------------------------------------------------------------- layout

bool frmMain::event(QEvent* event)
{
    // A repaint asked for sooner than one frame after the last is put off to
    // the frame's end; the areas it covers stay marked dirty.
    if (event->type() == QEvent::UpdateRequest && m_Session && m_Session->engine->Crawling() &&
        !m_PaintGate.Request())
        return true;
    return QMainWindow::event(event);
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void frmMain::Form_Resize()
{
    if (isMinimized() || m_PositionLoading || m_InResize)
        return;
    m_InResize = true;
    if (!isMaximized())
        CorrectOffScreen();
    LayoutControls();
    m_InResize = false;
    SaveWindowPosition();
}

// A place stored on a larger screen, or a size beyond this one, is brought
// back onto the screen.
void frmMain::CorrectOffScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const int screenWidth = Twips::FromPixels(area.width());
    const int screenHeight = Twips::FromPixels(area.height());
    QRect place(pos(), size());
    if (Twips::FromPixels(place.y()) > screenHeight)
        place.moveTop(0);
    if (Twips::FromPixels(place.x()) > screenWidth)
        place.moveLeft(0);
    if (Twips::FromPixels(place.width()) > screenWidth)
        place.setWidth(area.width());
    if (Twips::FromPixels(place.height()) > screenHeight)
        place.setHeight(area.height());
    // The whole window stays on a screen: one that reaches past the right
    // or bottom edge of the screen it stands on is pulled back, so that its
    // status bar and its right side can always be reached.
    const QScreen* on = QGuiApplication::screenAt(place.center());
    if (!on)
        on = screen;
    // pos() is where the window's frame stands; the size is the inside's.
    const QSize frame = frameGeometry().size() - geometry().size();
    QRect outer(place.topLeft(), place.size() + frame);
    outer = WindowPlacement::Inside(outer, on->availableGeometry());
    place = QRect(outer.topLeft(), outer.size() - frame);
    if (place.topLeft() != pos())
        move(place.topLeft());
    if (place.size() != size())
        resize(place.size());
}

// Every size below follows from the window's size in twips, so the window
// looks the same at any screen resolution.
void frmMain::LayoutControls()
{
    const int windowWidth = Twips::FromPixels(width());

    TabStrip1->setGeometry(0, 0, width(), TabStrip1->sizeHint().height());

    const int frameWidth = qMax(0, windowWidth - FrameWidthMargin);
    const int frameHeight = qMax(0, Twips::FromPixels(height()) - FrameHeightMargin);
    const int frameTop = Twips::FromPixels(TabStrip1->height()) + kFrameGapBelowTabs;
    for (GroupFrame* frame : Frame1)
        frame->setGeometry(Twips::ToPixels(kFrameLeft, frameTop, frameWidth, frameHeight));

    // View tab: the tree keeps its width at the right, the preview the rest,
    // both below the frame's caption.
    const int treeLeft = qMax(0, frameWidth - kTreeDesignWidth - 120);
    const QRect inside = Frame1[0]->contentsRect();
    const int viewTop = qMax(Twips::ToPixels(kViewTop), inside.top());
    const int viewHeight = qMax(0, qMin(Twips::ToPixels(frameHeight - 60), inside.bottom() + 1) - viewTop);
    TreeView1->setGeometry(Twips::ToPixels(treeLeft), viewTop, Twips::ToPixels(kTreeDesignWidth), viewHeight);
    Label1->setGeometry(TreeView1->geometry());
    Picture2->setGeometry(Twips::ToPixels(60), viewTop, Twips::ToPixels(qMax(0, treeLeft - 120)), viewHeight);

    // The Get tab's and the Setup tab's controls follow their layouts.
    LayoutSetupTab();
}

// The Setup tab: the scroll area fills the frame below its caption; the
// page fills the scroll area, or scrolls in it where the window is too small.
void frmMain::LayoutSetupTab()
{
    m_SetupScroll->setGeometry(Frame1[2]->contentsRect());
}

QStringList frmMain::OverlappingSiblings(const QWidget* parent)
{
    QList<const QWidget*> shown;
    for (const QObject* child : parent->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget && !widget->isWindow() && !widget->isHidden() && !widget->geometry().isEmpty())
            shown << widget;
    }
    QStringList overlaps;
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                overlaps << Describe(shown[i]) + QStringLiteral(" / ") + Describe(shown[j]);
    return overlaps;
}

QString frmMain::Describe(const QWidget* widget)
{
    QString name = widget->objectName();
    if (name.isEmpty())
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            name = QLatin1Char('"') + label->text() + QLatin1Char('"');
    const QRect r = widget->geometry();
    return QStringLiteral("%1 (%2,%3 %4x%5)").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
