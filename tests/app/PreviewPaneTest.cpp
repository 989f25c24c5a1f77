// The View tab's preview pane through the real main window: the single
// picture fitted and zoomed, the thumbnail grid, "None", the tree's mouse and
// the thumbnail clicks, with real picture files in the target folder.
#include "app/library/PreviewPane.h"
#include "../crawl/TestPictures.h"
#include "MainWindowFixture.h"
#include "TestAvif.h"
#include "app/fileactions/FileActions.h"
#include "app/library/ImageTree.h"
#include "app/library/ThumbnailCache.h"
#include "controls/GroupFrame.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

using library::ImageTree;
using library::TreeNode;

namespace {

// The files of a folder opened or looked at by the window's thread while
// counting is on; the program's own calls reach these through the C library.
std::atomic<bool> g_Counting{false};
std::atomic<int> g_WindowThreadLooks{0};
char g_CountedFolder[4096];

void CountLook(const char* path)
{
    if (g_Counting.load() && path && ::gettid() == ::getpid() &&
        std::strncmp(path, g_CountedFolder, std::strlen(g_CountedFolder)) == 0)
        ++g_WindowThreadLooks;
}

// Counts the file opens and looks of the window's thread in `folder`.
class WindowThreadLooks {
public:
    explicit WindowThreadLooks(const QString& folder)
    {
        const QByteArray bytes = QFile::encodeName(folder);
        std::strncpy(g_CountedFolder, bytes.constData(), sizeof g_CountedFolder - 1);
        g_WindowThreadLooks = 0;
        g_Counting = true;
    }
    ~WindowThreadLooks() { g_Counting = false; }
    int Count() const { return g_WindowThreadLooks.load(); }
};

} // namespace

extern "C" int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    CountLook(path);
    static const auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open64"));
    return real(path, flags, mode);
}

extern "C" int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buffer)
{
    CountLook(path);
    static const auto real = reinterpret_cast<int (*)(int, const char*, int, unsigned int, struct statx*)>(
        dlsym(RTLD_NEXT, "statx"));
    return real(dirfd, path, flags, mask, buffer);
}

namespace {

// A gradient with white lines every `step` pixels and each cell's number in
// it, so that a zoom or a scaled decode can be told apart by eye.
QImage NumberedGrid(QSize size, int step, int penWidth, int fontSize)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(240, 200, 80));
    p.fillRect(image.rect(), gradient);
    p.setPen(QPen(Qt::white, penWidth));
    p.setFont(QFont(QStringLiteral("Sans"), fontSize));
    const int columns = size.width() / step;
    for (int x = 0; x < size.width(); x += step)
        p.drawLine(x, 0, x, size.height());
    for (int y = 0; y < size.height(); y += step) {
        p.drawLine(0, y, size.width(), y);
        for (int x = 0; x < size.width(); x += step)
            p.drawText(QRect(x, y, step, step), Qt::AlignCenter,
                       QString::number(y / step * columns + x / step));
    }
    return image;
}

struct Picture {
    const char* name;
    int width;
    int height;
    QColor colour = Qt::darkCyan;
};

class PreviewPaneTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(Start());
        ShowTab(0);
        pane = Child<PreviewPane>("Picture2");
        ASSERT_NE(pane, nullptr);
    }

    ImageTree& Tree() { return window->Session().tree; }
    QString Folder() { return window->Session().TargetFolder(); }

    // A page node with its picture nodes, each written as a PNG file.
    void AddPage(const QString& key, const QList<Picture>& pictures)
    {
        ASSERT_NE(Tree().AddPage(key, key + QStringLiteral(" title")), nullptr);
        for (const Picture& p : pictures) {
            const QString name = QLatin1String(p.name);
            ASSERT_NE(Tree().AddPicture(key, name, name), nullptr) << p.name;
            WriteFile(Folder() + name, crawltest::MakePicture("PNG", p.width, p.height, p.colour));
        }
    }
    void Show(const QString& key, int button)
    {
        Tree().SetSelectedItem(Tree().Find(key));
        window->ShowNode(button, 0);
    }
    bool WaitIdle()
    {
        return QTest::qWaitFor([this] { return pane->Idle(); }, 10000);
    }

    ImageBox* Box(int index) { return window->findChild<ImageBox*>(QStringLiteral("Image1_%1").arg(index)); }
    int Boxes()
    {
        return int(window->findChildren<ImageBox*>(QRegularExpression(QStringLiteral("^Image1_"))).size());
    }
    QLabel* None() { return Child<QLabel>("Label14"); }
    QString Caption() { return Child<controls::GroupFrame>("Frame1_0")->Caption(); }
    QSizeF PaneSize() { return pane->Canvas()->size(); }

    // The mouse over `widget` at `pos`, as the window system reports a move.
    static void Move(QWidget* widget, QPointF pos, Qt::MouseButtons buttons = {})
    {
        QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons, {});
        QApplication::sendEvent(widget, &move);
    }

    // The wheel turned by `delta` eighths of a degree over `widget` at `pos`.
    static void Wheel(QWidget* widget, QPointF pos, int delta)
    {
        QWheelEvent wheel(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
    }
    // A point of the canvas in `box`'s coordinates.
    QPointF InBox(ImageBox* box, QPointF canvasPoint) { return canvasPoint - box->Place().topLeft(); }
    // The window resized so that the pane changes by `by`; false when the
    // pane did not change.
    bool ResizeBy(QSize by)
    {
        const QSizeF before = PaneSize();
        window->resize(window->size() + by);
        return QTest::qWaitFor([&] { return PaneSize() != before; }, 5000);
    }

    static void ExpectNear(const QRect& actual, const QRectF& expected, const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_NEAR(actual.x(), expected.x(), 1.0);
        EXPECT_NEAR(actual.y(), expected.y(), 1.0);
        EXPECT_NEAR(actual.width(), expected.width(), 1.0);
        EXPECT_NEAR(actual.height(), expected.height(), 1.0);
    }

    // A picture of w x h fitted into `cell`: scaled by the smaller ratio,
    // centred or at the cell's corner.
    static QRectF Fitted(QSizeF natural, QRectF cell, bool centre)
    {
        const double scale = std::min(cell.width() / natural.width(), cell.height() / natural.height());
        const QSizeF size = natural * scale;
        if (!centre)
            return {cell.topLeft(), size};
        return {cell.x() + (cell.width() - size.width()) / 2, cell.y() + (cell.height() - size.height()) / 2,
                size.width(), size.height()};
    }

    PreviewPane* pane = nullptr;
};

TEST_F(PreviewPaneTest, ThumbnailGridFollowsTheColumnAndRowRule)
{
    struct Case {
        int n;
        int columns;
        int rows;
    };
    // Wide, tall and square pictures in turn, so that centring shows in
    // both directions.
    const QSize shapes[] = {{160, 60}, {50, 150}, {90, 90}};
    int page = 0;
    for (const Case c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{5, 2, 3}, Case{10, 3, 4}}) {
        SCOPED_TRACE(c.n);
        const QString key = QStringLiteral("http://site/%1/").arg(++page);
        QList<Picture> pictures;
        QList<QByteArray> names;
        for (int i = 0; i < c.n; ++i)
            names << QStringLiteral("p%1-%2.png").arg(page).arg(i).toLatin1();
        for (int i = 0; i < c.n; ++i)
            pictures.append({names[i].constData(), shapes[i % 3].width(), shapes[i % 3].height()});
        AddPage(key, pictures);

        Show(key, 2);
        EXPECT_TRUE(pane->bThumbMode());
        EXPECT_EQ(pane->n_Thumb_Count(), c.n);
        EXPECT_EQ(Caption(), key);
        EXPECT_FALSE(None()->isVisible());
        ASSERT_EQ(Boxes(), c.n);

        // The geometry is settled before any pixel has arrived.
        const QSizeF pane = PaneSize();
        const double cellWidth = pane.width() / c.columns;
        const double cellHeight = pane.height() / c.rows;
        const TreeNode* node = Tree().Find(key);
        for (int i = 0; i < c.n; ++i) {
            SCOPED_TRACE(i);
            ImageBox* box = Box(i);
            ASSERT_NE(box, nullptr);
            const QRectF cell((i % c.columns) * cellWidth, (i / c.columns) * cellHeight, cellWidth,
                              cellHeight);
            ExpectNear(box->geometry(), Fitted(shapes[i % 3], cell, true), "cell");
            EXPECT_TRUE(box->isVisible());
            EXPECT_TRUE(box->BorderStyle());
            EXPECT_EQ(box->Tag, QString::number(Tree().Index(node->ChildNodes()[i])));
        }
        ASSERT_TRUE(WaitIdle());
        for (int i = 0; i < c.n; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(Box(i)->HasPicture());
            EXPECT_EQ(Box(i)->Picture().size(), Box(i)->size()) << "decoded at the size it is shown";
        }
    }
}

TEST_F(PreviewPaneTest, SinglePictureIsFittedToThePaneAtItsTopLeftCorner)
{
    const Picture pictures[] = {{"wide.png", 400, 100}, {"tall.png", 100, 400}, {"small.png", 20, 15}};
    AddPage(QStringLiteral("http://site/"), {pictures[0], pictures[1], pictures[2]});
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        Show(QLatin1String(p.name), 1);
        EXPECT_FALSE(pane->bThumbMode());
        EXPECT_FALSE(None()->isVisible());
        ASSERT_EQ(Boxes(), 1);
        ExpectNear(Box(0)->geometry(),
                   Fitted(QSizeF(p.width, p.height), QRectF(QPointF(), PaneSize()), false), "fitted");
        EXPECT_FALSE(Box(0)->BorderStyle());
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Box(0)->Picture().size(), QSize(p.width, p.height)) << "the full picture, for zooming";
    }
}

TEST_F(PreviewPaneTest, NoneForAPictureNodesThumbnailsAPageAloneAndAMissingFile)
{
    AddPage(QStringLiteral("http://site/"), {{"a.png", 40, 30}, {"gone.png", 40, 30}, {"bad.png", 40, 30}});
    ASSERT_TRUE(QFile::remove(Folder() + QStringLiteral("gone.png")));
    WriteFile(Folder() + QStringLiteral("bad.png"), "this is no picture");

    // Right-clicking a picture node: thumbnail mode with nothing to show.
    Show(QStringLiteral("a.png"), 2);
    EXPECT_TRUE(pane->bThumbMode());
    EXPECT_EQ(pane->n_Thumb_Count(), 0);
    EXPECT_TRUE(None()->isVisible());
    EXPECT_EQ(Caption(), QStringLiteral("a.png"));
    EXPECT_EQ(None()->text(), QStringLiteral("None"));
    EXPECT_EQ(None()->palette().color(None()->foregroundRole()), QColor(Qt::red));
    EXPECT_EQ(None()->font().pointSize(), 72);

    // A page node shown alone.
    Show(QStringLiteral("http://site/"), 1);
    EXPECT_FALSE(pane->bThumbMode());
    EXPECT_TRUE(None()->isVisible());
    EXPECT_FALSE(Box(0)->isVisible());

    Show(QStringLiteral("a.png"), 1);
    EXPECT_FALSE(None()->isVisible());
    // A missing file shows "None"; a file the loader rejects an empty picture.
    Show(QStringLiteral("gone.png"), 1);
    EXPECT_TRUE(None()->isVisible());
    EXPECT_FALSE(Box(0)->isVisible());
    Show(QStringLiteral("bad.png"), 1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(None()->isVisible());
    EXPECT_FALSE(Box(0)->isVisible());
    EXPECT_FALSE(Box(0)->HasPicture());

    // In the grid both leave their cells empty; the others are shown.
    Show(QStringLiteral("http://site/"), 2);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Boxes(), 3);
    EXPECT_TRUE(Box(0)->isVisible());
    EXPECT_TRUE(Box(0)->HasPicture());
    EXPECT_FALSE(Box(1)->isVisible());
    EXPECT_FALSE(Box(2)->isVisible());
}

TEST_F(PreviewPaneTest, AnEmptyTreeShowsNothingAndAThumbnailClickOnlyClears)
{
    for (int button : {1, 2, 4, 3}) {
        window->ShowNode(button, 0);
        EXPECT_FALSE(pane->bThumbMode());
        EXPECT_FALSE(None()->isVisible());
        EXPECT_EQ(Caption(), QStringLiteral("View Images Recieved"));
    }
    EXPECT_FALSE(Child<QMenu>("mnuRightClickCopy")->isVisible());

    AddPage(QStringLiteral("http://site/"), {{"a.png", 40, 30}, {"b.png", 40, 30}, {"c.png", 40, 30}});
    Show(QStringLiteral("http://site/"), 2);
    ASSERT_EQ(Boxes(), 3);
    ImageBox* last = Box(2);
    Tree().Clear();
    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(Boxes(), 1);
    EXPECT_EQ(pane->n_Thumb_Count(), 0);
    EXPECT_FALSE(Box(0)->HasPicture());
    EXPECT_TRUE(pane->bThumbMode()) << "clearing the thumbnails does not end thumbnail mode";
}

TEST_F(PreviewPaneTest, AThumbnailClickShowsThatPictureAloneAndTheNodeCount)
{
    AddPage(QStringLiteral("http://other/"), {{"x.png", 30, 30}});
    AddPage(QStringLiteral("http://site/"), {{"a.png", 40, 30}, {"b.png", 300, 100}, {"c.png", 40, 30}});
    Show(QStringLiteral("http://site/"), 2);
    ASSERT_TRUE(WaitIdle());
    ImageBox* thumb = Box(1);
    EXPECT_EQ(thumb->Tag, QString::number(Tree().Index(Tree().Find(QStringLiteral("b.png")))));

    Move(thumb, QPointF(5, 5));
    QTest::mouseClick(thumb, Qt::LeftButton, {}, QPoint(5, 5));

    EXPECT_EQ(Tree().SelectedItem(), Tree().Find(QStringLiteral("b.png")));
    EXPECT_EQ(Child<QTreeWidget>("TreeView1")->currentItem()->text(0), QStringLiteral("b.png"));
    EXPECT_FALSE(pane->bThumbMode());
    EXPECT_EQ(Boxes(), 1);
    ExpectNear(Box(0)->geometry(), Fitted(QSizeF(300, 100), QRectF(QPointF(), PaneSize()), false), "alone");
    EXPECT_EQ(Caption(), QStringLiteral("Total Nodes = 6"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Box(0)->Picture().size(), QSize(300, 100));
}

// Once the tree is empty the caption names nothing: it reads as at the
// start, after a thumbnail click's node count, a page shown, or a rollover.
TEST_F(PreviewPaneTest, AnEmptiedTreeLeavesTheCaptionAsAtTheStart)
{
    const QString start = Caption();
    ASSERT_EQ(start, QStringLiteral("View Images Recieved"));
    for (const char* how : {"count then the last node", "page then cleared", "count then cleared"}) {
        SCOPED_TRACE(how);
        AddPage(QStringLiteral("http://site/"), {{"a.png", 40, 30}});
        Show(QStringLiteral("http://site/"), 2);
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(Caption(), QStringLiteral("http://site/"));
        if (QByteArray(how).startsWith("count")) {
            QTest::mouseClick(Box(0), Qt::LeftButton, {}, QPoint(5, 5));
            ASSERT_EQ(Caption(), QStringLiteral("Total Nodes = 2"));
        }
        if (QByteArray(how).endsWith("cleared"))
            Tree().Clear();
        else
            Tree().Remove(QStringLiteral("http://site/"));
        QTest::qWait(0);
        EXPECT_EQ(Tree().Count(), 0);
        EXPECT_EQ(Caption(), start);
    }
}

TEST_F(PreviewPaneTest, ZoomAboutTheMousePoint)
{
    AddPage(QStringLiteral("http://site/"), {{"a.png", 400, 300}});
    const QPointF centre(PaneSize().width() / 2, PaneSize().height() / 2);

    // One zoom step: the size times the factor, and the mouse point (`at`,
    // relative to the picture as it was at the last move) to the centre.
    auto step = [centre](QRectF place, double factor, QPointF at) {
        const double px = at.x() / place.width();
        const double py = at.y() / place.height();
        const QSizeF size = place.size() * factor;
        return QRectF(centre.x() - size.width() * px, centre.y() - size.height() * py, size.width(),
                      size.height());
    };
    struct Step {
        const char* what;
        Qt::MouseButton button;
        bool doubleClick;
        double factor; // of the picture's size before the step
    };
    const Step steps[] = {
        {"a middle press before any other changes no size", Qt::MiddleButton, false, 1.0},
        {"left press", Qt::LeftButton, false, 1.2},
        {"right press", Qt::RightButton, false, 0.8},
        {"left double click: the press and two more steps", Qt::LeftButton, true, 1.2},
        {"a middle press repeats the last step", Qt::MiddleButton, false, 1.2},
    };
    Show(QStringLiteral("a.png"), 1);
    ASSERT_TRUE(WaitIdle());
    ImageBox* box = Box(0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const QRectF place = box->Place();
        // A point a third across and a quarter down the picture.
        const QPointF point(box->width() / 3, box->height() / 4);
        const double px = point.x() / place.width();
        const double py = point.y() / place.height();
        Move(box, point);
        if (s.doubleClick) {
            QTest::mousePress(box, s.button, {}, point.toPoint());
            QTest::mouseRelease(box, s.button, {}, point.toPoint());
            QTest::mouseDClick(box, s.button, {}, point.toPoint());
        } else {
            QTest::mousePress(box, s.button, {}, point.toPoint());
        }
        QTest::mouseRelease(box, s.button, {}, point.toPoint());
        const QRectF now = box->Place();
        if (!s.doubleClick) {
            // The point that was under the mouse is now at the pane's centre.
            EXPECT_NEAR(now.x() + now.width() * px, centre.x(), 0.01);
            EXPECT_NEAR(now.y() + now.height() * py, centre.y(), 0.01);
        }
        // A double click steps three times about the same mouse point,
        // which is taken afresh against the grown picture each time.
        QRectF expected = step(place, s.factor, point);
        for (int more = 0; s.doubleClick && more < 2; ++more)
            expected = step(expected, s.factor, point);
        const double total = s.doubleClick ? s.factor * s.factor * s.factor : s.factor;
        EXPECT_NEAR(now.width(), place.width() * total, 0.01);
        EXPECT_NEAR(now.height(), place.height() * total, 0.01);
        EXPECT_NEAR(now.x(), expected.x(), 0.01);
        EXPECT_NEAR(now.y(), expected.y(), 0.01);
        ExpectNear(box->geometry(), now, "the widget follows its place");
        EXPECT_FALSE(pane->bThumbMode());
    }
}

TEST_F(PreviewPaneTest, TheTreesMouseShowsNodesAndSetsTheCaption)
{
    AddPage(QStringLiteral("http://site/"), {{"a.png", 40, 30}, {"b.png", 60, 30}});
    auto* view = Child<QTreeWidget>("TreeView1");
    view->expandAll();
    QTreeWidgetItem* page = view->topLevelItem(0);
    QTreeWidgetItem* second = page->child(1);
    auto at = [view](QTreeWidgetItem* item) { return view->visualItemRect(item).center(); };

    // Right button on a page: its thumbnails; the caption names the page.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at(page));
    EXPECT_EQ(Tree().SelectedItem(), Tree().Find(QStringLiteral("http://site/")));
    EXPECT_TRUE(pane->bThumbMode());
    EXPECT_EQ(Boxes(), 2);
    EXPECT_EQ(Caption(), QStringLiteral("http://site/"));

    // Left button on a picture: that picture alone; the click names it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(second));
    EXPECT_EQ(Tree().SelectedItem(), Tree().Find(QStringLiteral("b.png")));
    EXPECT_FALSE(pane->bThumbMode());
    EXPECT_EQ(Boxes(), 1);
    EXPECT_TRUE(Box(0)->isVisible());
    EXPECT_EQ(Caption(), QStringLiteral("b.png"));

    // Left button on a page: nothing shown, and no "None" while the mouse
    // was down.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(page));
    EXPECT_FALSE(pane->bThumbMode());
    EXPECT_FALSE(Box(0)->isVisible());
    EXPECT_FALSE(None()->isVisible());
    EXPECT_EQ(Caption(), QStringLiteral("http://site/"));

    // A selection without the mouse (the arrow keys) is a node click: a
    // page shows its thumbnails, a picture shows alone.
    view->setCurrentItem(page->child(0));
    EXPECT_FALSE(pane->bThumbMode());
    EXPECT_TRUE(Box(0)->isVisible());
    view->setCurrentItem(page);
    EXPECT_TRUE(pane->bThumbMode());
    EXPECT_EQ(pane->n_Thumb_Count(), 2);

    // A selection the program makes is no node click.
    Tree().SetSelectedItem(Tree().Find(QStringLiteral("a.png")));
    EXPECT_TRUE(pane->bThumbMode());
}

TEST_F(PreviewPaneTest, ResultsOfAnEarlierDisplayAreDropped)
{
    // Two pages of larger pictures in different colours, shown one after
    // the other before any decode can finish.
    QList<Picture> red, blue;
    QList<QByteArray> names;
    for (int i = 0; i < 24; ++i)
        names << QStringLiteral("r%1.png").arg(i).toLatin1() << QStringLiteral("b%1.png").arg(i).toLatin1();
    for (int i = 0; i < 24; ++i) {
        red.append({names[2 * i].constData(), 600, 400, Qt::red});
        blue.append({names[2 * i + 1].constData(), 400, 600, Qt::blue});
    }
    AddPage(QStringLiteral("http://red/"), red);
    AddPage(QStringLiteral("http://blue/"), blue);

    Show(QStringLiteral("http://red/"), 2);
    Show(QStringLiteral("http://blue/"), 2);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Boxes(), 24);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        ImageBox* box = Box(i);
        ASSERT_TRUE(box->HasPicture());
        EXPECT_EQ(box->Picture().size(), box->size());
        const QColor mean =
            box->Picture().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
        EXPECT_GT(mean.blue(), 200) << "a blue page's picture";
        EXPECT_LT(mean.red(), 50);
    }

    // Thumbnails, then at once one picture alone: only element 0 remains
    // and it holds that picture at full size.
    Show(QStringLiteral("http://red/"), 2);
    Show(QStringLiteral("b3.png"), 1);
    ASSERT_TRUE(WaitIdle());
    QTest::qWait(0); // any late delivery of the grid has had its turn
    EXPECT_EQ(Boxes(), 1);
    EXPECT_EQ(Box(0)->Picture().size(), QSize(400, 600));
    EXPECT_FALSE(pane->bThumbMode());
}

TEST_F(PreviewPaneTest, RemoveThumbsLeavesOnlyElementZero)
{
    QList<Picture> pictures;
    QList<QByteArray> names;
    for (int i = 0; i < 10; ++i)
        names << QStringLiteral("p%1.png").arg(i).toLatin1();
    for (int i = 0; i < 10; ++i)
        pictures.append({names[i].constData(), 50, 40});
    AddPage(QStringLiteral("http://site/"), pictures);
    Show(QStringLiteral("http://site/"), 2);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Boxes(), 10);

    window->RemoveThumbs();
    EXPECT_EQ(Boxes(), 1);
    EXPECT_EQ(pane->n_Thumb_Count(), 0);
    EXPECT_FALSE(Box(0)->HasPicture());
    EXPECT_TRUE(pane->bThumbMode());
    QTest::qWait(0);
    EXPECT_EQ(pane->findChildren<ImageBox*>().size(), 1) << "the taken-down elements are gone";
}

TEST_F(PreviewPaneTest, ThePreviewFollowsTheFileActions)
{
    AddPage(QStringLiteral("http://site/"), {{"a.png", 40, 30}, {"b.png", 70, 20}, {"c.png", 20, 70}});
    Show(QStringLiteral("b.png"), 1);
    window->Actions()->DeleteTo();
    ASSERT_EQ(Tree().Find(QStringLiteral("b.png")), nullptr);
    const TreeNode* shown = Tree().SelectedItem();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(pane->bThumbMode());
    const QImage picture(Folder() + shown->Text());
    EXPECT_EQ(Box(0)->Picture().size(), picture.size()) << "the neighbour the action chose";

    // Undo puts the page back and shows its thumbnails.
    window->Actions()->StartUndo();
    ASSERT_NE(Tree().Find(QStringLiteral("b.png")), nullptr);
    EXPECT_TRUE(pane->bThumbMode());
    EXPECT_EQ(pane->n_Thumb_Count(), 3);
    EXPECT_EQ(Caption(), QStringLiteral("http://site/"));
}

// A page of 16 pictures in colours of their own, small enough cells for the
// thumbnail cache's classes.
struct CachedPage {
    QList<QByteArray> names;
    QList<Picture> pictures;
    CachedPage()
    {
        for (int i = 0; i < 16; ++i)
            names << QStringLiteral("c%1.png").arg(i).toLatin1();
        for (int i = 0; i < 16; ++i)
            pictures.append({names[i].constData(), 300 + 10 * i, 200, QColor::fromHsv(i * 20, 255, 200)});
    }
};

// The entry a grid element's thumbnail comes from.
QString EntryOf(ImageBox* box, const QString& picture)
{
    const QSize shown = box->size() * box->devicePixelRatioF();
    EXPECT_LE(std::max(shown.width(), shown.height()), 256) << "a cell the cache serves";
    return library::ThumbnailPath(picture, library::ThumbnailSizeFor(shown));
}

TEST_F(PreviewPaneTest, ASecondDisplayOfAPageDecodesNothing)
{
    const CachedPage page;
    AddPage(QStringLiteral("http://site/"), page.pictures);
    Show(QStringLiteral("http://site/"), 2);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Boxes(), 16);
    QList<QDateTime> written;
    QList<QColor> means;
    auto mean = [](const QImage& image) {
        return image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    };
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Box(i)->HasPicture());
        means << mean(Box(i)->Picture());
        const QFileInfo entry(EntryOf(Box(i), Folder() + QLatin1String(page.names[i])));
        ASSERT_TRUE(entry.exists()) << "written to the shared cache";
        written << entry.lastModified();
    }

    const int decodes = library::ThumbnailDecodes();
    Show(QStringLiteral("c3.png"), 1); // another display in between
    ASSERT_TRUE(WaitIdle());
    Show(QStringLiteral("http://site/"), 2);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(library::ThumbnailDecodes(), decodes) << "every thumbnail came from the cache";
    ASSERT_EQ(Boxes(), 16);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        ImageBox* box = Box(i);
        ASSERT_TRUE(box->HasPicture());
        EXPECT_EQ(box->Picture().size(), box->size()) << "scaled to the size it is shown";
        // The same picture as the first display showed.
        const QColor now = mean(box->Picture());
        EXPECT_NEAR(now.red(), means[i].red(), 4);
        EXPECT_NEAR(now.green(), means[i].green(), 4);
        EXPECT_NEAR(now.blue(), means[i].blue(), 4);
        EXPECT_EQ(QFileInfo(EntryOf(box, Folder() + QLatin1String(page.names[i]))).lastModified(), written[i])
            << "the entry was read, not written again";
    }
}

// A page of many pictures: the window's thread reads no file of it, one
// painted grid stands for the elements, and each cell fills in as its header
// and thumbnail arrive from the workers; a click shows that picture alone.
TEST_F(PreviewPaneTest, APageOfManyPicturesIsReadOnTheWorkersAndPaintedByOneGrid)
{
    const int n = PreviewPane::kBoxedThumbs + 21; // 11 x 11 cells
    QList<QByteArray> names;
    QList<Picture> pictures;
    const QSize shapes[] = {{60, 20}, {20, 50}, {30, 30}};
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("many%1.png").arg(i).toLatin1();
    for (int i = 0; i < n; ++i)
        pictures.append({names[i].constData(), shapes[i % 3].width(), shapes[i % 3].height()});
    const QString key = QStringLiteral("http://site/many/");
    AddPage(key, pictures);
    ASSERT_TRUE(QFile::remove(Folder() + QStringLiteral("many7.png")));
    WriteFile(Folder() + QStringLiteral("many8.png"), "this is no picture");

    AddPage(QStringLiteral("http://site/few/"), {{"few0.png", 20, 20}, {"few1.png", 20, 20}});
    {
        // The counter sees the window's reads: a small page is laid out at
        // once from its headers.
        const WindowThreadLooks looks(Folder());
        Show(QStringLiteral("http://site/few/"), 2);
        EXPECT_GE(looks.Count(), 2);
    }
    ASSERT_TRUE(WaitIdle());
    {
        const WindowThreadLooks looks(Folder());
        Show(key, 2);
        EXPECT_EQ(looks.Count(), 0) << "no header is read on the window's thread";
    }
    EXPECT_TRUE(pane->bThumbMode());
    EXPECT_EQ(pane->n_Thumb_Count(), n);
    EXPECT_EQ(Boxes(), 1) << "no element per picture";
    ThumbnailGrid* grid = pane->Grid();
    ASSERT_TRUE(grid->isVisible());
    ASSERT_EQ(grid->Count(), n);
    EXPECT_EQ(grid->geometry(), pane->Canvas()->rect());
    ASSERT_TRUE(WaitIdle());

    const TreeNode* page = Tree().Find(key);
    const double cellWidth = PaneSize().width() / 11, cellHeight = PaneSize().height() / 11;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const ThumbnailGrid::Cell& cell = grid->At(i);
        EXPECT_EQ(cell.tag, QString::number(Tree().Index(page->ChildNodes()[i])));
        ExpectNear(cell.cell.toRect(),
                   QRectF((i % 11) * cellWidth, (i / 11) * cellHeight, cellWidth, cellHeight), "cell");
        if (i == 7 || i == 8) {
            EXPECT_TRUE(cell.failed) << "a missing file and one that is no picture leave their cells empty";
            EXPECT_TRUE(cell.image.isNull());
            continue;
        }
        EXPECT_FALSE(cell.failed);
        EXPECT_EQ(cell.natural, shapes[i % 3]);
        ExpectNear(cell.place.toRect(), Fitted(shapes[i % 3], cell.cell, true), "fitted");
        ASSERT_FALSE(cell.image.isNull());
        EXPECT_NEAR(cell.image.width(), cell.place.width(), 1.0) << "made at the size it is shown";
    }
    const QImage painted = grid->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("PREVIEW_SHOT"))
        window->grab().save(qEnvironmentVariable("PREVIEW_SHOT"));
    auto mean = [](const QImage& image) {
        return image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    };
    for (const int i : {0, 4, n - 1}) {
        SCOPED_TRACE(i);
        // Inside the border: the thumbnail as painted.
        const QColor shown = mean(painted.copy(grid->At(i).place.toRect().adjusted(2, 2, -2, -2)));
        const QColor made = mean(grid->At(i).image);
        EXPECT_NEAR(shown.red(), made.red(), 16);
        EXPECT_NEAR(shown.green(), made.green(), 16);
        EXPECT_NEAR(shown.blue(), made.blue(), 16);
    }

    // The second display comes from the cache.
    const int decodes = library::ThumbnailDecodes();
    Show(QStringLiteral("many3.png"), 1);
    EXPECT_FALSE(grid->isVisible());
    ASSERT_TRUE(WaitIdle());
    Show(key, 2);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(library::ThumbnailDecodes(), decodes);
    EXPECT_FALSE(grid->At(0).image.isNull());

    // A click between the pictures does nothing; one on a picture shows it alone.
    const QPointF corner = grid->At(0).cell.topLeft() + QPointF(0.5, 0.5);
    if (!grid->At(0).place.contains(corner)) {
        QTest::mouseClick(grid, Qt::LeftButton, {}, corner.toPoint());
        EXPECT_TRUE(pane->bThumbMode());
    }
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->At(5).place.center().toPoint());
    EXPECT_EQ(Tree().SelectedItem(), Tree().Find(QStringLiteral("many5.png")));
    EXPECT_FALSE(pane->bThumbMode());
    EXPECT_FALSE(grid->isVisible());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Box(0)->Picture().size(), shapes[5 % 3]);
}

TEST_F(PreviewPaneTest, APictureMovedByTheFileActionsTakesItsThumbnailAlong)
{
    const CachedPage page;
    AddPage(QStringLiteral("http://site/"), page.pictures);
    Show(QStringLiteral("http://site/"), 2);
    ASSERT_TRUE(WaitIdle());
    const QString home = Folder() + QStringLiteral("c5.png");
    const QString homeEntry = EntryOf(Box(5), home);
    ASSERT_TRUE(QFileInfo::exists(homeEntry));
    const QString entryFolder = QFileInfo(homeEntry).absolutePath();

    // Deleting moves the picture to the Trash folder; its entry follows.
    Show(QStringLiteral("c5.png"), 1);
    window->Actions()->DeleteTo();
    const QString trashed = window->Actions()->TrashFolder() + QStringLiteral("/c5.png");
    ASSERT_TRUE(QFileInfo::exists(trashed));
    EXPECT_FALSE(QFileInfo::exists(homeEntry));
    const QString trashEntry =
        entryFolder + QLatin1Char('/') + library::ThumbnailFileName(library::ThumbnailUri(trashed));
    ASSERT_TRUE(QFileInfo::exists(trashEntry));
    EXPECT_EQ(QImage(trashEntry).text(QStringLiteral("Thumb::URI")).toLatin1(),
              library::ThumbnailUri(trashed));
    ASSERT_TRUE(WaitIdle());

    // Undo brings it home with its entry, and the page's grid decodes nothing.
    const int decodes = library::ThumbnailDecodes();
    window->Actions()->StartUndo();
    ASSERT_TRUE(QFileInfo::exists(home));
    EXPECT_TRUE(QFileInfo::exists(homeEntry));
    EXPECT_FALSE(QFileInfo::exists(trashEntry));
    EXPECT_TRUE(pane->bThumbMode());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(library::ThumbnailDecodes(), decodes);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(Box(i)->HasPicture()) << i;
}

#ifdef SCREENSHOT_FOLDER
// A page of 100 numbered pictures: small cells, served by the normal class.
// The grid from the cache looks as the one decoded the first time.
TEST_F(PreviewPaneTest, ScreenshotOfAGridFromTheCache)
{
    QDir().mkpath(QStringLiteral(SCREENSHOT_FOLDER));
    const QString key = QStringLiteral("http://site/many.html");
    ASSERT_NE(Tree().AddPage(key, QStringLiteral("many")), nullptr);
    for (int i = 0; i < 100; ++i) {
        const QString name = QStringLiteral("many%1.jpg").arg(i);
        ASSERT_NE(Tree().AddPicture(key, name, name), nullptr);
        QImage picture(i % 3 == 1 ? 600 : 900, i % 3 == 1 ? 900 : 600, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
        QPainter p(&picture);
        p.setPen(Qt::black);
        p.setFont(QFont(QStringLiteral("Sans"), 300, QFont::Bold));
        p.drawText(picture.rect(), Qt::AlignCenter, QString::number(i));
        p.end();
        ASSERT_TRUE(picture.save(Folder() + name, "JPEG", 90));
    }
    const int decodes = library::ThumbnailDecodes();
    Show(key, 2);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(library::ThumbnailDecodes(), decodes + 100);
    EXPECT_TRUE(QFileInfo::exists(
        library::ThumbnailPath(Folder() + QStringLiteral("many0.jpg"), library::ThumbnailSize::Normal)));
    EXPECT_TRUE(window->grab().save(QStringLiteral(SCREENSHOT_FOLDER "/preview-grid-many.png")));
    const QImage first = pane->grab().toImage();

    Show(QStringLiteral("many1.jpg"), 1);
    ASSERT_TRUE(WaitIdle());
    Show(key, 2);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(library::ThumbnailDecodes(), decodes + 100);
    EXPECT_TRUE(window->grab().save(QStringLiteral(SCREENSHOT_FOLDER "/preview-grid-many-cached.png")));
    EXPECT_TRUE(pane->grab().toImage() == first) << "the same pixels as decoded the first time";
}
#endif

// Pictures as today's sites serve them: WebP (Qt's plugin) and AVIF
// (libavif), alone and in the grid beside a PNG.
TEST_F(PreviewPaneTest, WebPAndAvifPicturesAreShownAloneAndInTheGrid)
{
    const QImage webpPicture = librarytest::MarkedPicture(320, 200, QColor(40, 120, 200));
    const QImage avifPicture = librarytest::MarkedPicture(200, 300, QColor(200, 80, 40));
    QByteArray webp;
    {
        QBuffer buffer(&webp);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "webp");
        ASSERT_TRUE(writer.write(webpPicture)) << writer.errorString().toStdString();
    }
    const QByteArray avif = librarytest::MakeAvif(avifPicture);
    ASSERT_FALSE(avif.isEmpty());
    AddPage(QStringLiteral("http://site/today.html"), {{"plain.png", 240, 160}});
    ASSERT_NE(Tree().AddPicture(QStringLiteral("http://site/today.html"), QStringLiteral("photo.webp"),
                                QStringLiteral("photo.webp")),
              nullptr);
    ASSERT_NE(Tree().AddPicture(QStringLiteral("http://site/today.html"), QStringLiteral("photo.avif"),
                                QStringLiteral("photo.avif")),
              nullptr);
    WriteFile(Folder() + QStringLiteral("photo.webp"), webp);
    WriteFile(Folder() + QStringLiteral("photo.avif"), avif);
    Child<QTreeWidget>("TreeView1")->expandAll();
#ifdef SCREENSHOT_FOLDER
    QDir().mkpath(QStringLiteral(SCREENSHOT_FOLDER));
#endif

    const struct {
        const char* name;
        QSize size;
    } cases[] = {{"photo.webp", {320, 200}}, {"photo.avif", {200, 300}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Show(QLatin1String(c.name), 1);
        ASSERT_TRUE(WaitIdle());
        EXPECT_FALSE(None()->isVisible());
        ASSERT_TRUE(Box(0)->isVisible());
        EXPECT_EQ(Box(0)->Picture().size(), c.size);
        ExpectNear(Box(0)->geometry(), Fitted(QSizeF(c.size), QRectF(QPointF(), PaneSize()), false),
                   "fitted");
#ifdef SCREENSHOT_FOLDER
        EXPECT_TRUE(
            window->grab().save(QStringLiteral(SCREENSHOT_FOLDER "/preview-") +
                                QString::fromLatin1(c.name).replace(QLatin1Char('.'), QLatin1Char('-')) +
                                QStringLiteral(".png")));
#endif
    }

    Show(QStringLiteral("http://site/today.html"), 2);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Boxes(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Box(i)->isVisible()) << i;
        EXPECT_TRUE(Box(i)->HasPicture()) << i;
    }
    // Each cell keeps its picture's shape.
    EXPECT_NEAR(double(Box(1)->width()) / Box(1)->height(), 320.0 / 200.0, 0.05);
    EXPECT_NEAR(double(Box(2)->width()) / Box(2)->height(), 200.0 / 300.0, 0.05);
#ifdef SCREENSHOT_FOLDER
    EXPECT_TRUE(window->grab().save(QStringLiteral(SCREENSHOT_FOLDER "/preview-grid-webp-avif.png")));
#endif
}

// The fitted picture is fitted again whenever the pane changes size; once
// zoomed, a resize keeps the zoom and the point at the pane's centre.
TEST_F(PreviewPaneTest, TheFittedPictureFollowsTheWindowAndAZoomedOneKeepsItsZoom)
{
    AddPage(QStringLiteral("http://site/"), {{"wide.png", 800, 300}, {"tall.png", 300, 800}});
    // Smaller, larger, then back to the start: only the width, only the height, both.
    const QSize steps[] = {{-200, 0}, {0, -150}, {320, 250}, {-120, -100}};
    for (const char* name : {"wide.png", "tall.png"}) {
        SCOPED_TRACE(name);
        Show(QLatin1String(name), 1);
        ASSERT_TRUE(WaitIdle());
        ImageBox* box = Box(0);
        const QSizeF natural = box->NaturalSize();
        for (const QSize by : steps) {
            ASSERT_TRUE(ResizeBy(by));
            EXPECT_TRUE(pane->Fitted());
            ExpectNear(box->geometry(), Fitted(natural, QRectF(QPointF(), PaneSize()), false),
                       "fitted again");
        }

        // Zoomed: the size stays and so does the picture's point at the centre.
        Move(box, QPointF(box->width() / 3, box->height() / 2));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 3, box->height() / 2));
        EXPECT_FALSE(pane->Fitted());
        for (const QSize by : steps) {
            const QRectF before = box->Place();
            const QPointF centre(PaneSize().width() / 2, PaneSize().height() / 2);
            const QPointF atCentre((centre.x() - before.x()) / before.width(),
                                   (centre.y() - before.y()) / before.height());
            ASSERT_TRUE(ResizeBy(by));
            const QRectF after = box->Place();
            EXPECT_NEAR(after.width(), before.width(), 0.01);
            EXPECT_NEAR(after.height(), before.height(), 0.01);
            EXPECT_NEAR(after.x() + atCentre.x() * after.width(), PaneSize().width() / 2, 0.01);
            EXPECT_NEAR(after.y() + atCentre.y() * after.height(), PaneSize().height() / 2, 0.01);
            ExpectNear(box->geometry(), after, "the widget follows its place");
        }
    }
}

TEST_F(PreviewPaneTest, TheThumbnailGridIsLaidOutAgainOnResize)
{
    const QSize shapes[] = {{160, 60}, {50, 150}, {90, 90}};
    QList<QByteArray> names;
    QList<Picture> pictures;
    for (int i = 0; i < 5; ++i)
        names << QStringLiteral("g%1.png").arg(i).toLatin1();
    for (int i = 0; i < 5; ++i)
        pictures.append({names[i].constData(), shapes[i % 3].width(), shapes[i % 3].height()});
    AddPage(QStringLiteral("http://site/"), pictures);
    Show(QStringLiteral("http://site/"), 2);
    ASSERT_TRUE(WaitIdle());
    for (const QSize by : {QSize(-200, -150), QSize(260, 90)}) {
        ASSERT_TRUE(ResizeBy(by));
        // 5 pictures: 2 columns, 3 rows.
        const double cellWidth = PaneSize().width() / 2;
        const double cellHeight = PaneSize().height() / 3;
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const QRectF cell((i % 2) * cellWidth, (i / 2) * cellHeight, cellWidth, cellHeight);
            ExpectNear(Box(i)->geometry(), Fitted(shapes[i % 3], cell, true), "cell");
            EXPECT_TRUE(Box(i)->HasPicture());
        }
    }
}

TEST_F(PreviewPaneTest, TheWheelZoomsAboutThePointerWithinLimits)
{
    AddPage(QStringLiteral("http://site/"), {{"a.png", 400, 300}});
    Show(QStringLiteral("a.png"), 1);
    ASSERT_TRUE(WaitIdle());
    ImageBox* box = Box(0);
    const QSizeF natural = box->NaturalSize();
    const double fitted = box->Place().width() / natural.width();
    const double most = 32 / box->devicePixelRatioF();
    struct Case {
        const char* what;
        QList<int> deltas; // one wheel event each
        double factor;     // of the scale before
    };
    const Case cases[] = {
        {"a notch in", {120}, 1.25},
        {"a notch out", {-120}, 1 / 1.25},
        {"a touchpad's small steps add up to a notch", {15, 15, 15, 15, 15, 15, 15, 15}, 1.25},
        {"two notches in one event", {240}, 1.25 * 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRectF before = box->Place();
        // The canvas point under the pointer: a fifth across, two thirds down.
        const QPointF at(before.x() + before.width() / 5, before.y() + before.height() * 2 / 3);
        for (int delta : c.deltas)
            Wheel(box, InBox(box, at), delta);
        const QRectF after = box->Place();
        EXPECT_NEAR(after.width(), before.width() * c.factor, 0.01);
        EXPECT_NEAR(after.height(), before.height() * c.factor, 0.01);
        // The point under the pointer stays under it.
        EXPECT_NEAR(after.x() + after.width() / 5, at.x(), 0.01);
        EXPECT_NEAR(after.y() + after.height() * 2 / 3, at.y(), 0.01);
        ExpectNear(box->geometry(), after, "the widget follows its place");
        EXPECT_FALSE(pane->Fitted());
    }

    // Far out: no smaller than a quarter of the fitted scale; far in: no
    // more than 32 device pixels per picture pixel. The wheel over the
    // canvas beside the picture zooms too.
    for (int i = 0; i < 40; ++i)
        Wheel(pane->Canvas(), QPointF(2, 2), -120);
    EXPECT_NEAR(box->Place().width() / natural.width(), fitted / 4, 1e-6);
    for (int i = 0; i < 60; ++i)
        Wheel(box, QPointF(1, 1), 120);
    EXPECT_NEAR(box->Place().width() / natural.width(), most, 1e-6);

    // The grid has no wheel zoom.
    AddPage(QStringLiteral("http://other/"), {{"t1.png", 40, 30}, {"t2.png", 30, 40}});
    Show(QStringLiteral("http://other/"), 2);
    ASSERT_TRUE(WaitIdle());
    const QRect cell = Box(1)->geometry();
    Wheel(Box(1), QPointF(3, 3), 120);
    EXPECT_EQ(Box(1)->geometry(), cell);
}

// A press, a move beyond the drag distance and a release drag a zoomed
// picture and do not zoom; a release without such a move zooms as a click.
TEST_F(PreviewPaneTest, ADragMovesAZoomedPictureAndAStillClickStillZooms)
{
    AddPage(QStringLiteral("http://site/"), {{"a.png", 400, 300}});
    Show(QStringLiteral("a.png"), 1);
    ASSERT_TRUE(WaitIdle());
    ImageBox* box = Box(0);
    const QRectF fitted = box->Place();
    const int far = QApplication::startDragDistance() + 20;
    const int near = std::max(0, QApplication::startDragDistance() / 2 - 1);

    // In the fitted view a drag neither moves the picture nor zooms it.
    const QPoint start(box->width() / 2, box->height() / 2);
    Move(box, start);
    QTest::mousePress(box, Qt::LeftButton, {}, start);
    Move(box, start + QPoint(far, far / 2), Qt::LeftButton);
    QTest::mouseRelease(box, Qt::LeftButton, {}, start + QPoint(far, far / 2));
    EXPECT_EQ(box->Place(), fitted);
    EXPECT_TRUE(pane->Fitted());

    struct Case {
        const char* what;
        QPoint by;  // the move while the button is held
        bool zooms; // a click: 1.2 times about the last mouse point
    };
    const Case cases[] = {
        {"a still click zooms", QPoint(0, 0), true},
        {"a move within the drag distance is still a click", QPoint(near, 0), true},
        {"a drag to the right and down", QPoint(far, far / 2), false},
        {"a drag to the left and up", QPoint(-far * 2, -far), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRectF before = box->Place();
        const QPoint at(box->width() / 4, box->height() / 4);
        Move(box, at);
        QTest::mousePress(box, Qt::LeftButton, {}, at);
        EXPECT_EQ(box->Place(), before) << "a left press alone changes nothing yet";
        if (!c.by.isNull())
            Move(box, at + c.by, Qt::LeftButton);
        // The release where the mouse now is over the (maybe moved) picture.
        const QPointF released = QPointF(at + c.by) + before.topLeft() - box->Place().topLeft();
        QTest::mouseRelease(box, Qt::LeftButton, {}, released.toPoint());
        const QRectF after = box->Place();
        if (c.zooms) {
            // About the last mouse point, the one the move reported.
            const QPointF point = at + c.by;
            EXPECT_NEAR(after.width(), before.width() * 1.2, 0.01);
            EXPECT_NEAR(after.x() + after.width() * (point.x() / before.width()), PaneSize().width() / 2,
                        0.01);
            EXPECT_NEAR(after.y() + after.height() * (point.y() / before.height()), PaneSize().height() / 2,
                        0.01);
        } else {
            EXPECT_EQ(after.size(), before.size());
            EXPECT_NEAR(after.x(), before.x() + c.by.x(), 0.01);
            EXPECT_NEAR(after.y(), before.y() + c.by.y(), 0.01);
            ExpectNear(box->geometry(), after, "the widget follows its place");
        }
        EXPECT_FALSE(pane->Fitted());
    }

    // The right button zooms out at its press, as before; no drag with it.
    const QRectF before = box->Place();
    QTest::mousePress(box, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_NEAR(box->Place().width(), before.width() * 0.8, 0.01);
    QTest::mouseRelease(box, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_NEAR(box->Place().width(), before.width() * 0.8, 0.01);
}

// A 6000 x 4000 JPEG, made once for the suite.
class BigPictureTest : public PreviewPaneTest {
protected:
    static void SetUpTestSuite()
    {
        s_Folder = new QTemporaryDir;
        const QImage image = NumberedGrid(QSize(6000, 4000), 250, 4, 48);
        QImageWriter writer(s_Folder->filePath(QStringLiteral("big.jpg")), "jpeg");
        writer.setQuality(90);
        ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_Folder;
        s_Folder = nullptr;
    }
    void AddBig(const QString& page)
    {
        ASSERT_NE(Tree().AddPage(page, page), nullptr);
        ASSERT_NE(Tree().AddPicture(page, QStringLiteral("big.jpg"), QStringLiteral("big.jpg")), nullptr);
        ASSERT_TRUE(
            QFile::copy(s_Folder->filePath(QStringLiteral("big.jpg")), Folder() + QStringLiteral("big.jpg")));
    }
    static inline QTemporaryDir* s_Folder = nullptr;
};

TEST_F(BigPictureTest, AScreenSizedDecodeComesFirstAndTheFullOneOnZoom)
{
    AddBig(QStringLiteral("http://site/"));
    Show(QStringLiteral("big.jpg"), 1);
    ASSERT_TRUE(WaitIdle());
    ImageBox* box = Box(0);
    const QSize natural(6000, 4000);
    EXPECT_EQ(box->NaturalSize(), natural);
    ExpectNear(box->geometry(), Fitted(QSizeF(natural), QRectF(QPointF(), PaneSize()), false), "fitted");
    // Decoded at the size it is shown, in device pixels.
    const QSize shown = box->Picture().size();
    EXPECT_NEAR(shown.width(), box->Place().width() * box->devicePixelRatioF(), 1.0);
    EXPECT_NEAR(shown.height(), box->Place().height() * box->devicePixelRatioF(), 1.0);
    ASSERT_LT(shown.width(), natural.width() / 2);

    // A smaller pane needs no more pixels: nothing more is decoded.
    ASSERT_TRUE(ResizeBy(QSize(-200, -100)));
    EXPECT_TRUE(pane->Idle());
    EXPECT_EQ(box->Picture().size(), shown);

    // Four wheel notches (2.4 times) ask for more pixels than it holds: the
    // full picture follows, the smaller one shown stretched meanwhile.
    Wheel(box, QPointF(box->width() / 2, box->height() / 2), 480);
    ASSERT_GT(box->Place().width() * box->devicePixelRatioF(), shown.width() + 1.0);
    EXPECT_EQ(box->Picture().size(), shown) << "the first decode stays until the full one is there";
    EXPECT_FALSE(pane->Idle());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(box->Picture().size(), natural);
#ifdef SCREENSHOT_FOLDER
    QDir().mkpath(QStringLiteral(SCREENSHOT_FOLDER));
    EXPECT_TRUE(window->grab().save(QStringLiteral(SCREENSHOT_FOLDER "/preview-big-zoomed.png")));
#endif
    // It is kept: more zooms and the F key's fit decode nothing more.
    Wheel(box, QPointF(10, 10), 240);
    EXPECT_TRUE(pane->Idle());
    EXPECT_TRUE(pane->FitPicture());
    ExpectNear(box->geometry(), Fitted(QSizeF(natural), QRectF(QPointF(), PaneSize()), false),
               "fitted again");
    EXPECT_TRUE(pane->Idle());
    EXPECT_EQ(box->Picture().size(), natural);
#ifdef SCREENSHOT_FOLDER
    QDir().mkpath(QStringLiteral(SCREENSHOT_FOLDER));
    EXPECT_TRUE(window->grab().save(QStringLiteral(SCREENSHOT_FOLDER "/preview-big-fitted.png")));
#endif
}

TEST_F(BigPictureTest, AFullDecodeOfAnEarlierDisplayIsDropped)
{
    AddBig(QStringLiteral("http://site/"));
    AddPage(QStringLiteral("http://small/"), {{"small.png", 400, 300}});
    Show(QStringLiteral("big.jpg"), 1);
    ASSERT_TRUE(WaitIdle());
    ImageBox* box = Box(0);
    // The click's zoom asks for the full picture; another picture is shown
    // before it can arrive.
    Move(box, QPointF(10, 10));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(pane->Idle());
    Show(QStringLiteral("small.png"), 1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(box->NaturalSize(), QSize(400, 300));
    EXPECT_EQ(box->Picture().size(), QSize(400, 300));
    EXPECT_TRUE(pane->Fitted());
    // Whatever the earlier decode still delivers is dropped.
    QTest::qWait(0);
    EXPECT_EQ(box->Picture().size(), QSize(400, 300));
}

#ifdef SCREENSHOT_FOLDER
// The pane as the user sees it: a fitted picture, the same zoomed and a grid.
TEST_F(PreviewPaneTest, Screenshots)
{
    QDir().mkpath(QStringLiteral(SCREENSHOT_FOLDER));
    QList<Picture> pictures;
    QList<QByteArray> names;
    const QColor colours[] = {Qt::darkCyan, Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkYellow};
    const QSize shapes[] = {{640, 480}, {300, 500}, {800, 300}};
    for (int i = 0; i < 10; ++i)
        names << QStringLiteral("shot%1.png").arg(i).toLatin1();
    for (int i = 0; i < 10; ++i)
        pictures.append(
            {names[i].constData(), shapes[i % 3].width(), shapes[i % 3].height(), colours[i % 5]});
    AddPage(QStringLiteral("http://site/gallery.html"), pictures);
    Child<QTreeWidget>("TreeView1")->expandAll();
    // The first picture gets a pattern, so that the zoom can be seen.
    const QImage pattern = NumberedGrid(QSize(640, 480), 80, 2, 28);
    ASSERT_TRUE(pattern.save(Folder() + QStringLiteral("shot0.png")));

    // Each view is saved for a person to look at; each must also differ from
    // the one before, so a pane that stopped drawing fails here.
    Show(QStringLiteral("shot0.png"), 1);
    ASSERT_TRUE(WaitIdle());
    const QImage single = window->grab().toImage();
    EXPECT_TRUE(single.save(QStringLiteral(SCREENSHOT_FOLDER "/preview-single.png")));
    ImageBox* box = Box(0);
    Move(box, QPointF(box->width() * 0.7, box->height() * 0.3));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() * 0.7, box->height() * 0.3));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() * 0.7, box->height() * 0.3));
    const QImage zoomed = window->grab().toImage();
    EXPECT_TRUE(zoomed.save(QStringLiteral(SCREENSHOT_FOLDER "/preview-zoomed.png")));
    EXPECT_NE(zoomed, single);
    // A smaller window: the zoom stays about the pane's centre; F's fit then
    // fits the smaller pane. The grid below is laid out in it too.
    const QSizeF before = PaneSize();
    window->resize(window->size() - QSize(260, 180));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PaneSize() != before; }, 5000));
    const QImage zoomedResized = window->grab().toImage();
    EXPECT_TRUE(zoomedResized.save(QStringLiteral(SCREENSHOT_FOLDER "/preview-zoomed-resized.png")));
    EXPECT_NE(zoomedResized, zoomed);
    ASSERT_TRUE(pane->FitPicture());
    const QImage fittedResized = window->grab().toImage();
    EXPECT_TRUE(fittedResized.save(QStringLiteral(SCREENSHOT_FOLDER "/preview-fitted-resized.png")));
    EXPECT_NE(fittedResized, zoomedResized);
    Show(QStringLiteral("http://site/gallery.html"), 2);
    ASSERT_TRUE(WaitIdle());
    const QImage grid = window->grab().toImage();
    EXPECT_TRUE(grid.save(QStringLiteral(SCREENSHOT_FOLDER "/preview-grid.png")));
    EXPECT_NE(grid, zoomed);
    Show(QStringLiteral("http://site/gallery.html"), 1);
    const QImage none = window->grab().toImage();
    EXPECT_TRUE(none.save(QStringLiteral(SCREENSHOT_FOLDER "/preview-none.png")));
    EXPECT_NE(none, grid);
}
#endif

} // namespace
