// The main window without the mouse: leaving the View tab's tree with Tab,
// switching tabs with Ctrl+Tab, Ctrl+Page Down/Up and the tabs' mnemonics,
// and Enter in the Get tab's address box, on the real window offscreen.
#include "LocationsFixture.h"
#include "app/library/ImageTree.h"

#include <QApplication>
#include <QMenuBar>

namespace {

class frmMainKeyboardTest : public LocationsFixture {
protected:
    // Starts the window active, with a page of two pictures, the first
    // selected and the tree holding the focus.
    void StartInTheTree()
    {
        ASSERT_TRUE(Start());
        library::ImageTree& tree = window->Session().tree;
        tree.AddPage(QStringLiteral("http://p.test/gallery"), QStringLiteral("Gallery"));
        for (const char* name : {"a.gif", "b.gif"}) {
            tree.AddPicture(QStringLiteral("http://p.test/gallery"), QLatin1String(name),
                            QLatin1String(name));
            WriteFile(window->Session().TargetFolder() + QLatin1String(name), name);
        }
        ShowTab(0);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        m_View = Child<QTreeWidget>("TreeView1");
        m_View->setFocus();
        m_View->setCurrentItem(m_View->topLevelItem(0)->child(0));
        ASSERT_EQ(QApplication::focusWidget(), m_View);
    }
    int Tab() { return Child<QTabBar>("TabStrip1")->currentIndex(); }
    static QWidget* Focus() { return QApplication::focusWidget(); }
    // The letter after a single "&" of a caption, upper case; none gives 0.
    static QChar Mnemonic(const QString& caption)
    {
        for (int i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != QLatin1Char('&'))
                continue;
            if (caption[i + 1] != QLatin1Char('&'))
                return caption[i + 1].toUpper();
            ++i;
        }
        return QChar();
    }

    QTreeWidget* m_View = nullptr;
};

} // namespace

TEST_F(frmMainKeyboardTest, TabAndShiftTabLeaveTheTreeWhichKeepsItsOtherKeys)
{
    StartInTheTree();
    QTest::keyClick(m_View, Qt::Key_Tab);
    QWidget* next = Focus();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, m_View) << "Tab moves on from the tree";
    EXPECT_TRUE(window->isAncestorOf(next));
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focus(), m_View) << "Shift+Tab comes back to it";

    // The tree's own keys stay: the arrows move, typing jumps nowhere.
    QTest::keyClick(m_View, Qt::Key_Down);
    EXPECT_EQ(window->Session().tree.SelectedItem()->Key(), QStringLiteral("b.gif"));
    QTest::keyClicks(m_View, "a");
    EXPECT_EQ(window->Session().tree.SelectedItem()->Key(), QStringLiteral("b.gif"));
    EXPECT_EQ(Focus(), m_View);
}

TEST_F(frmMainKeyboardTest, CtrlTabAndCtrlPageKeysSwitchTabsFromAnyControl)
{
    StartInTheTree();
    const struct {
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers held;
        int to;
        const char* focused; // the control of the new tab that takes the keys
    } rows[] = {
        {0, Qt::Key_Tab, Qt::ControlModifier, 1, "txtURL"},
        {1, Qt::Key_Tab, Qt::ControlModifier, 2, "ParseName"},
        {2, Qt::Key_Tab, Qt::ControlModifier, 0, "TreeView1"},
        {0, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2, "ParseName"},
        {2, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1, "txtURL"},
        {1, Qt::Key_PageDown, Qt::ControlModifier, 2, "ParseName"},
        {2, Qt::Key_PageDown, Qt::ControlModifier, 0, "TreeView1"},
        {0, Qt::Key_PageUp, Qt::ControlModifier, 2, "ParseName"},
        {1, Qt::Key_PageUp, Qt::ControlModifier, 0, "TreeView1"},
    };
    for (const auto& row : rows) {
        ShowTab(row.from);
        QWidget* start = row.from == 0 ? static_cast<QWidget*>(m_View)
                                       : Child<QWidget>(row.from == 1 ? "txtURL" : "txtParseNum");
        start->setFocus();
        QTest::keyClick(start, row.key, row.held);
        EXPECT_EQ(Tab(), row.to) << "from tab " << row.from << " key " << row.key;
        ASSERT_NE(Focus(), nullptr);
        EXPECT_EQ(Focus()->objectName(), QLatin1String(row.focused)) << "from tab " << row.from;
    }
    EXPECT_EQ(window->Session().tree.Count(), 3) << "no key filed a picture";
}

TEST_F(frmMainKeyboardTest, TabMnemonicsSwitchTabsAndNoMenuUsesThem)
{
    StoreLocation(m_X, 'S');
    StoreLocation(m_Y, 'G');
    StartInTheTree();
    QTabBar* tabs = Child<QTabBar>("TabStrip1");
    QList<QChar> menuKeys;
    for (QAction* menu : window->menuBar()->actions())
        if (!Mnemonic(menu->text()).isNull())
            menuKeys << Mnemonic(menu->text());
    ASSERT_FALSE(menuKeys.isEmpty());
    QList<QChar> tabKeys;
    for (int i = 0; i < tabs->count(); ++i) {
        const QChar key = Mnemonic(tabs->tabText(i));
        EXPECT_FALSE(key.isNull()) << "tab " << i;
        EXPECT_FALSE(menuKeys.contains(key))
            << "tab " << i << " shares " << QString(key).toStdString() << " with a menu";
        EXPECT_FALSE(tabKeys.contains(key)) << "tab " << i;
        tabKeys << key;
    }
    ASSERT_EQ(tabKeys.size(), 3);

    // Alt with a tab's letter brings the tab, from the tree and from any
    // other tab; a location with that hot key files nothing.
    const int order[] = {2, 1, 0, 1, 2, 0};
    for (int tab : order) {
        QWidget* from = Focus() ? Focus() : window.get();
        QTest::keyClick(from, Qt::Key(tabKeys[tab].unicode()), Qt::AltModifier);
        EXPECT_EQ(Tab(), tab) << "Alt+" << QString(tabKeys[tab]).toStdString();
    }
    EXPECT_TRUE(QDir(m_X).isEmpty());
    EXPECT_TRUE(QDir(m_Y).isEmpty());
    EXPECT_EQ(window->Session().tree.Count(), 3);
}

TEST_F(frmMainKeyboardTest, EnterInTheAddressBoxLoadsThePage)
{
    m_Site.Page("/shown.html", "<html><body><a href=\"/next.html\">next</a></body></html>");
    StartInTheTree();
    QTest::keyClick(m_View, Qt::Key_Tab, Qt::ControlModifier);
    QLineEdit* address = Child<QLineEdit>("txtURL");
    ASSERT_EQ(Focus(), address);
    address->clear();
    QTest::keyClicks(address, m_Site.Url("/shown.html"));
    EXPECT_EQ(m_Site.CountFor("/shown.html"), 0);
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_Site.CountFor("/shown.html") == 1; }, 5000));
    // The keypad's Enter does the same.
    QTest::keyClick(address, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_Site.CountFor("/shown.html") == 2; }, 5000));
    EXPECT_EQ(Tab(), 1);
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}
