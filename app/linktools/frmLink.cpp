/*
 * Ties the analyzer's lists, texts and buttons to widgets and manages the life of the single
 * analyzer window. Show opens it, the constructor fills the analyzer with copies of the crawl's
 * lists, and ShowFirstPage starts the first load. From then on list clicks and edits go to
 * LinkAnalyzer, whose signals update the widgets. closeEvent decides whether the copies and the
 * window place are kept. The browser host must outlive both the analyzer, which refers to it, and
 * the view that shows its page.
 */
#include "frmLink.h"

#include "app/crawl/CrawlEngine.h"
#include "app/crawl/browser/webengine/BrowserProfile.h"
#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"
#include "controls/Twips.h"
#include "platform/Prompt.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <utility>

using crawl::ListModel;
using linkhistory::OldLinks;

namespace Twips = controls::Twips;

// The empty-list test comes first, so with no parse pages even an open analyzer is not raised.
// When one is already open, a `browser` passed in is not used and is destroyed on return.
frmLink* frmLink::Show(crawl::CrawlEngine& main, const OldLinks& oldLinks, QWidget* parent,
                       std::unique_ptr<crawl::BrowserHost> browser)
{
    if (main.ParsePages().ListCount() == 0) {
        platform::MsgBox(QLatin1String(crawl::CrawlEngine::kEmptyListMessage));
        return nullptr;
    }
    // s_Current is a QPointer and becomes null by itself when the window is destroyed, so nothing
    // has to reset it.
    if (s_Current) {
        s_Current->raise();
        s_Current->activateWindow();
        return s_Current;
    }
    // The default host is created after both early returns, so neither of them builds a browser
    // for nothing.
    if (!browser)
        browser = std::make_unique<crawl::WebEngineBrowserHost>(crawl::BrowserProfile());
    auto* window = new frmLink(main, oldLinks, std::move(browser), parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->ShowFirstPage();
    return window;
}

// `browser` must not be null, as it is dereferenced at once. The order matters: the analyzer needs
// the host, CreateControls binds the views to the analyzer's models, and Load then fills models
// that are already being shown. FollowHttps is copied once, so a later change in the crawl does
// not reach an open analyzer.
frmLink::frmLink(crawl::CrawlEngine& main, const OldLinks& oldLinks,
                 std::unique_ptr<crawl::BrowserHost> browser, QWidget* parent)
    : QWidget(parent, Qt::Window), m_Main(main), m_Browser(std::move(browser))
{
    setObjectName(QStringLiteral("frmLink"));
    setWindowTitle(QLatin1String(LinkAnalyzer::kCaption));
    m_Analyzer = std::make_unique<LinkAnalyzer>(*m_Browser, oldLinks);
    m_Analyzer->FollowHttps = main.FollowHttps;
    CreateControls();
    m_Analyzer->Load(main.ParsePages(), main.ExcludedLikeLinks(), main.AddLikeLinks());
    PlaceWindow();
    s_Current = this;
}

// Members are destroyed before ~QWidget deletes the child widgets, so a view left to its parent
// would outlive m_Browser. StopWalk is repeated here for a window deleted without a close.
frmLink::~frmLink()
{
    m_Analyzer->StopWalk();
    // The view shows the host's page: it goes before the host does.
    delete WebBrowser1;
    WebBrowser1 = nullptr;
}

// Builds a view on one of the analyzer's models, which stay owned by the analyzer. setModel must
// precede the connections, because it gives the view a new selection model. The two connections do
// not chase each other: setting the index that is already current raises no further
// currentChanged.
QListView* frmLink::MakeList(const char* name, ListModel& model)
{
    auto* view = new QListView(this);
    view->setObjectName(QLatin1String(name));
    view->setModel(&model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setUniformItemSizes(true);
    // The model's selected entry and the view's current row follow each other.
    connect(
        view->selectionModel(), &QItemSelectionModel::currentChanged, &model,
        [&model](const QModelIndex& current) { model.SetListIndex(current.isValid() ? current.row() : -1); });
    connect(&model, &ListModel::ListIndexChanged, view, [view, &model](int index) {
        // A negative index means no selection; clear() drops the current row along with the
        // highlight, whereas clearing the selection alone would leave a current row behind.
        if (index < 0)
            view->selectionModel()->clear();
        else
            view->selectionModel()->setCurrentIndex(model.index(index), QItemSelectionModel::ClearAndSelect);
    });
    return view;
}

QPushButton* frmLink::MakeButton(const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

void frmLink::CreateControls()
{
    LinkAnalyzer& a = *m_Analyzer;
    auto caption = [this](const QString& text) { return new QLabel(text, this); };

    // A host of another kind has no page to hand to a QWebEngineView, so a plain frame takes the
    // browser's place and the layout stays the same.
    if (auto* web = qobject_cast<crawl::WebEngineBrowserHost*>(m_Browser.get())) {
        auto* view = new QWebEngineView(this);
        view->setPage(web->Page());
        WebBrowser1 = view;
    } else {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::StyledPanel);
        WebBrowser1 = frame;
    }
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFrameShape(QFrame::Panel);
    Label1->setFrameShadow(QFrame::Sunken);
    Label1->setTextFormat(Qt::PlainText);
    connect(&a, &LinkAnalyzer::Label1Changed, Label1, &QLabel::setText);

    List1 = MakeList("List1", a.List1);
    List4 = MakeList("List4", a.List4);
    List3 = MakeList("List3", a.List3);
    List5 = MakeList("List5", a.List5);
    List2 = MakeList("List2", a.List2);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text2 = new QLineEdit(a.Text2(), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    connect(Text1, &QLineEdit::textChanged, &a, &LinkAnalyzer::SetText1);
    // textChanged also fires for setText, so the comparison ends the round trip between box and
    // analyzer and keeps the cursor where the user is typing.
    connect(&a, &LinkAnalyzer::Text1Changed, Text1, [this](const QString& text) {
        if (Text1->text() != text)
            Text1->setText(text);
    });
    connect(&a, &LinkAnalyzer::Text1FocusRequested, Text1, [this] {
        Text1->setFocus();
        Text1->selectAll();
    });
    connect(Text2, &QLineEdit::textChanged, &a, &LinkAnalyzer::SetText2);
    connect(&a, &LinkAnalyzer::Text2Changed, Text2, [this](const QString& text) {
        if (Text2->text() != text)
            Text2->setText(text);
    });

    auto* Command1 = MakeButton("Command1", QStringLiteral(">"));
    auto* Command8 = MakeButton("Command8", QStringLiteral(">"));
    auto* Command7 = MakeButton("Command7", QStringLiteral("<"));
    auto* Command2 = MakeButton("Command2", QStringLiteral(">"));
    auto* Command3 = MakeButton("Command3", QStringLiteral("<"));
    auto* Command4 = MakeButton("Command4", QStringLiteral("Ok"));
    auto* Command5 = MakeButton("Command5", QStringLiteral("Cancel"));
    connect(Command1, &QPushButton::clicked, &a, &LinkAnalyzer::Command1_Click);
    connect(Command8, &QPushButton::clicked, &a, &LinkAnalyzer::Command8_Click);
    connect(Command7, &QPushButton::clicked, &a, &LinkAnalyzer::Command7_Click);
    connect(Command2, &QPushButton::clicked, &a, &LinkAnalyzer::Command2_Click);
    connect(Command3, &QPushButton::clicked, &a, &LinkAnalyzer::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmLink::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &frmLink::Command5_Click);

    connect(List3, &QListView::clicked, &a, [&a](const QModelIndex& index) { a.List3_Click(index.row()); });
    List3->installEventFilter(this);
    // A mouse press changes the current row as well, and the clicked signal already handles that,
    // so this handler acts for keys alone and a click does not load the page twice. MakeList
    // connected its own handler earlier, so the model's index is up to date when List3_Click runs.
    connect(List3->selectionModel(), &QItemSelectionModel::currentChanged, &a,
            [this, &a](const QModelIndex& current) {
                // The exchange uses up the flag even when the new index is invalid, so one key
                // press loads at most one page.
                if (!std::exchange(m_List3Key, false) || !current.isValid())
                    return;
                a.List3_Click(current.row());
            });
    connect(List1, &QListView::doubleClicked, &a,
            [&a](const QModelIndex& index) { a.CopyToText1(a.List1, index.row()); });
    connect(List4, &QListView::doubleClicked, &a,
            [&a](const QModelIndex& index) { a.CopyToText1(a.List4, index.row()); });
    // No menu appears: the request itself opens the list's selected entry, and the position it
    // carries is not used. The two pattern lists are left out.
    for (auto [view, model] : {std::pair{List1, &a.List1}, {List3, &a.List3}, {List4, &a.List4}}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QListView::customContextMenuRequested, &a,
                [model = model] { LinkAnalyzer::OpenSelected(*model); });
    }

    // The browser takes the designed share of the width on the left, the
    // lists the rest; both follow the window's size.
    auto* left = new QVBoxLayout;
    left->addWidget(WebBrowser1, 1);
    left->addWidget(Label1);

    const int buttonWidth = Twips::ToPixels(375);
    for (QPushButton* b : {Command1, Command8, Command7, Command2, Command3})
        b->setFixedWidth(buttonWidth);
    for (QPushButton* b : {Command4, Command5})
        b->setMinimumWidth(Twips::ToPixels(1095));
    Text2->setMaximumWidth(Twips::ToPixels(735));

    // Column 0 holds the arrow buttons, columns 1 and 2 the lists and boxes. `row` advances with
    // the last item placed in a row, so Command1 and List3 share row 7.
    auto* right = new QGridLayout;
    int row = 0;
    right->addWidget(caption(QStringLiteral("Links found ready to process")), row++, 1, 1, 2);
    right->addWidget(List1, row++, 1, 1, 2);
    right->addWidget(caption(QStringLiteral("Excluded")), row++, 1, 1, 2);
    right->addWidget(List4, row++, 1, 1, 2);
    right->addWidget(caption(QStringLiteral("Item adding to a list")), row, 1);
    right->addWidget(caption(QStringLiteral("Parses")), row++, 2);
    right->addWidget(Text1, row, 1);
    right->addWidget(Text2, row++, 2);
    right->addWidget(caption(QStringLiteral("Parse web pages")), row++, 1, 1, 2);
    right->addWidget(Command1, row, 0, Qt::AlignTop);
    right->addWidget(List3, row++, 1, 1, 2);
    right->addWidget(caption(QStringLiteral("Add Links Like")), row++, 1, 1, 2);
    auto* addButtons = new QVBoxLayout;
    addButtons->addWidget(Command8);
    addButtons->addWidget(Command7);
    addButtons->addStretch();
    right->addLayout(addButtons, row, 0);
    right->addWidget(List5, row++, 1, 1, 2);
    right->addWidget(caption(QStringLiteral("Exclude Links Like")), row++, 1, 1, 2);
    auto* exButtons = new QVBoxLayout;
    exButtons->addWidget(Command2);
    exButtons->addWidget(Command3);
    exButtons->addStretch();
    right->addLayout(exButtons, row, 0);
    right->addWidget(List2, row++, 1, 1, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Command4);
    bottom->addWidget(Command5);
    right->addLayout(bottom, row++, 0, 1, 3);
    // These are the rows of List1, List4, List3, List5 and List2, which share the spare height. A
    // row inserted above them shifts the numbers.
    for (int stretchRow : {1, 3, 7, 9, 11})
        right->setRowStretch(stretchRow, 1);

    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(Twips::ToPixels(60), Twips::ToPixels(60), Twips::ToPixels(60),
                             Twips::ToPixels(60));
    // The widths serve as stretch factors, 6165 to 11445 - 6165 = 5280, so the browser gets about
    // 54 percent of the width.
    main->addLayout(left, BrowserWidth);
    main->addLayout(right, DesignWidth - BrowserWidth);
}

// LoadPlace works in twips, so the screen size is converted on the way in and the place on the way
// out. The 1280 by 1024 size stands in when there is no primary screen.
void frmLink::PlaceWindow()
{
    QSize screen(1280, 1024);
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->availableGeometry().size();
    const LinkAnalyzer::Place place =
        LinkAnalyzer::LoadPlace(Twips::FromPixels(screen.width()), Twips::FromPixels(screen.height()));
    resize(Twips::ToPixels(place.width), Twips::ToPixels(place.height));
    move(Twips::ToPixels(place.left), Twips::ToPixels(place.top));
}

void frmLink::Command5_Click()
{
    // Must be set before close(), which runs closeEvent before it returns.
    m_Cancel = true;
    close();
}

// Ends the classification and the page load first, whichever way the window closes. After Cancel
// neither the lists nor the place are stored; any other close writes the three lists back into the
// crawl.
void frmLink::closeEvent(QCloseEvent* event)
{
    m_Analyzer->StopWalk();
    m_Browser->Stop();
    if (m_Cancel) {
        // Cleared so that a window that survives its close and is shown again does not treat the
        // next close as a cancel.
        m_Cancel = false;
    } else {
        m_Analyzer->CopyBack(m_Main.ParsePages(), m_Main.ExcludedLikeLinks(), m_Main.AddLikeLinks());
        // A maximised, minimised or full-screen window is not saved, so the last normal place
        // stays stored. x() and y() include the frame as move() does, while width() and height()
        // exclude it as resize() does, so the place comes back without drifting.
        if (windowState() == Qt::WindowNoState) {
            LinkAnalyzer::Place place;
            place.left = Twips::FromPixels(x());
            place.top = Twips::FromPixels(y());
            place.width = Twips::FromPixels(width());
            place.height = Twips::FromPixels(height());
            LinkAnalyzer::SavePlace(place);
        }
    }
    event->accept();
}

// Sees the key before the list does and lets it through. With row 2 current, Down sets the flag,
// the list moves to row 3 and the currentChanged handler loads page 3. On the last row nothing
// moves, and the timer clears the flag before a later selection by the program could be mistaken
// for a key.
bool frmLink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == List3 && event->type() == QEvent::KeyPress) {
        // The list handles the key right after this; whatever it did not
        // move by then was not moved by the key.
        m_List3Key = true;
        QTimer::singleShot(0, this, [this] { m_List3Key = false; });
    }
    return QWidget::eventFilter(watched, event);
}

void frmLink::ShowFirstPage()
{
    // The first parse page is analysed at once, as if it had been clicked,
    // so that the window never opens on an empty browser.
    LinkAnalyzer& a = *m_Analyzer;
    if (a.List3.ListCount() == 0)
        return;
    // Selecting the row highlights it through the model but loads nothing, since no key flag is
    // set; the explicit List3_Click does the loading.
    a.List3.SetListIndex(0);
    a.List3_Click(0);
}
