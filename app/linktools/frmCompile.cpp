/*
 * Wraps a LinkCompiler in a fixed-size window that keeps no copy of the run's state. Button
 * presses and typed text go straight to the compiler; its StateChanged, ListChanged and
 * ItemAppended signals come back to ShowState, ShowList and a small lambda, which copy its values
 * into the widgets. The widgets must exist before those signals are connected, because the
 * handlers use them without a null test. Closing and destruction both call Abort.
 */
#include "frmCompile.h"

#include "app/linkhistory/OldLinks.h"
#include "app/settings/WindowPlacement.h"
#include "controls/Twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using linkhistory::OldLinks;

namespace Twips = controls::Twips;

// PrepareCompile has to finish before the window and its compiler are created. The returned
// pointer goes stale once the window closes, since WA_DeleteOnClose deletes it, so a caller that
// keeps it needs a QPointer.
frmCompile* frmCompile::CompileOldLinks(OldLinks& oldLinks, const QString& targetFolder, QWidget* parent)
{
    LinkCompiler::PrepareCompile(oldLinks, targetFolder);
    auto* window = new frmCompile(oldLinks, targetFolder, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (parent)
        WindowPlacement::CentreOn(window, parent->window());
    window->show();
    return window;
}

frmCompile::frmCompile(const OldLinks& oldLinks, const QString& targetFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_Compiler(std::make_unique<LinkCompiler>(oldLinks, targetFolder))
{
    setObjectName(QStringLiteral("frmCompile"));
    setWindowTitle(QStringLiteral("Vollmark Old Links Compile"));
    CreateControls();
    connect(m_Compiler.get(), &LinkCompiler::StateChanged, this, &frmCompile::ShowState);
    connect(m_Compiler.get(), &LinkCompiler::ListChanged, this, &frmCompile::ShowList);
    // Adds a single row instead of refilling through ShowList, which would clear the rows and
    // their selection.
    connect(m_Compiler.get(), &LinkCompiler::ItemAppended, this,
            [this](const QString& text) { List1->addItem(text); });
    connect(m_Compiler.get(), &LinkCompiler::FocusRequested, this, [this](LinkCompiler::Focus focus) {
        if (focus == LinkCompiler::Focus::Go) {
            Command3->setFocus();
        } else {
            Text1->setFocus();
            Text1->selectAll();
        }
    });
    connect(m_Compiler.get(), &LinkCompiler::Compiled, this, &frmCompile::Compiled);
    // Nothing has been signalled to this window yet, so the starting texts and button states are
    // fetched once by hand.
    ShowState();
}

// Covers a window deleted without being closed, for example along with its parent. The child
// widgets still exist here, so a signal raised during Abort finds them.
frmCompile::~frmCompile()
{
    m_Compiler->Abort();
}

void frmCompile::CreateControls()
{
    // Positions are fixed twips with a margin of 120: the right column ends at 6300 + 2580 = 8880
    // of DesignWidth 9000, the list at 1560 + 4740 = 6300 of DesignHeight 6420.
    auto place = [](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(Twips::ToPixels(left, top, width, height));
    };
    auto label = [&](const QString& text, int left, int top, int width) {
        auto* l = new QLabel(text, this);
        place(l, left, top, width, 240);
        return l;
    };
    auto bigLabel = [&](const char* name, const QString& text, int top, int height, int points) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        QFont f = l->font();
        f.setPointSize(points);
        f.setBold(true);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
        place(l, 6300, top, 2580, height);
        return l;
    };
    auto button = [&](const char* name, const QString& caption, int top) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        place(b, 6300, top, 2580, 375);
        return b;
    };

    label(QStringLiteral("# Back"), 120, 120, 900);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    place(Text1, 120, 360, 900, 315);
    label(QStringLiteral("Head"), 1140, 120, 1200);
    Text3 = new QLineEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    place(Text3, 1140, 360, 4200, 315);
    label(QStringLiteral("Tail"), 5460, 120, 1200);
    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    place(Text2, 5460, 360, 3420, 315);

    Label6 = new QLabel(this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setFrameShape(QFrame::Panel);
    Label6->setFrameShadow(QFrame::Sunken);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown as it is.
    Label6->setTextFormat(Qt::PlainText);
    place(Label6, 120, 840, 8760, 315);

    label(QStringLiteral("Next Items"), 120, 1320, 2000);
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::MultiSelection);
    List1->setUniformItemSizes(true);
    place(List1, 120, 1560, 6000, 4740);

    Command1 = button("Command1", QStringLiteral("Start"), 1560);
    Command2 = button("Command2", QStringLiteral("Open List"), 2040);
    Command4 = button("Command4", QStringLiteral("Open New"), 2520);
    Command3 = button("Command3", QStringLiteral("Go"), 3000);

    Label1 = bigLabel("Label1", QStringLiteral("0%"), 3540, 840, 24);
    Label5 = bigLabel("Label5", QStringLiteral("Found"), 4440, 720, 20);
    Label5->setStyleSheet(QStringLiteral("color: #006400;"));
    Label4 = bigLabel("Label4", QStringLiteral("Stopped"), 5280, 720, 20);
    Label4->setStyleSheet(QStringLiteral("color: #b00000;"));

    LinkCompiler* c = m_Compiler.get();
    connect(Command1, &QPushButton::clicked, this, [c] { c->Start(); });
    connect(Command2, &QPushButton::clicked, this, [c] { c->OpenList(); });
    connect(Command3, &QPushButton::clicked, this, [c] { c->Go(); });
    connect(Command4, &QPushButton::clicked, this, [c] { c->OpenNew(); });
    // textEdited reports typing but not setText, so ShowState can write the box without calling
    // back into the compiler.
    connect(Text1, &QLineEdit::textEdited, this, [c](const QString& text) { c->SetText1(text); });

    setFixedSize(Twips::ToPixels(DesignWidth), Twips::ToPixels(DesignHeight));
}

void frmCompile::ShowState()
{
    const LinkCompiler& c = *m_Compiler;
    // Rewriting an equal text would send the cursor to the end, so a user typing in the middle
    // would lose the place.
    if (Text1->text() != c.Text1())
        Text1->setText(c.Text1());
    Text2->setText(c.Text2());
    Text3->setText(c.Text3());
    Label1->setText(c.Label1());
    Label6->setText(c.Label6());
    Label5->setVisible(c.FoundVisible());
    Label4->setVisible(c.StoppedVisible());
    Command3->setEnabled(c.GoEnabled());
    const QList<bool>& selected = c.List1Selected();
    // The flags are indexed by row, so they are applied when both sizes agree; with 5 rows and 6
    // flags the selection stays as it is until a later call.
    if (List1->count() == selected.size()) {
        for (int i = 0; i < List1->count(); ++i)
            List1->item(i)->setSelected(selected[i]);
        // NoUpdate moves the current row without touching the selection just set; a current of -1
        // is skipped.
        if (c.List1Current() >= 0 && c.List1Current() < List1->count())
            List1->setCurrentRow(c.List1Current(), QItemSelectionModel::NoUpdate);
    }
}

void frmCompile::ShowList()
{
    List1->clear();
    List1->addItems(m_Compiler->List1());
}

// Aborts here too, because a window without WA_DeleteOnClose is merely hidden by closing and its
// destructor may run much later.
void frmCompile::closeEvent(QCloseEvent* event)
{
    m_Compiler->Abort();
    event->accept();
}
