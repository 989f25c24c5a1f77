// The comparison window, driven by its buttons and its close box.
#include "app/library/frmViewer.h"
#include "../crawl/TestPictures.h"
#include "TestAvif.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Writes a wide and a tall picture for each test. Ask() blocks until the window is answered, so
// the tests first start a timer that fires inside Ask(), looks at the open window and then answers
// or closes it.
class frmViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Existing = m_Dir.path() + QStringLiteral("/existing.png");
        m_Incoming = m_Dir.path() + QStringLiteral("/incoming.png");
        Write(m_Existing, crawltest::MakePicture("PNG", 400, 200, Qt::darkRed));
        Write(m_Incoming, crawltest::MakePicture("PNG", 30, 60, Qt::darkGreen));
    }
    // Replaces a file that is already there. The file is closed when the function returns, so the
    // bytes are on disk before the viewer reads them.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_Dir;
    QString m_Existing, m_Incoming;
    // Declared after the folder, so it is destroyed first and the pictures outlive it.
    frmViewer m_Viewer;
};

} // namespace

TEST_F(frmViewerTest, EachButtonGivesItsAnswerAndTheWindowHidesAgain)
{
    EXPECT_EQ(m_Viewer.windowTitle(), QStringLiteral("Vollmark Existing File View"));
    // One window serves all three rounds, so an answer left over from the round before would show
    // up.
    for (int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        // The index is captured by value, as the lambda runs later, while Ask() is waiting.
        QTimer::singleShot(50, [this, index] {
            EXPECT_TRUE(m_Viewer.isVisible());
            EXPECT_EQ(m_Viewer.findChild<QLabel*>("Label3")->text(), m_Existing);
            EXPECT_EQ(m_Viewer.findChild<QLabel*>("Label4")->text(), m_Incoming);
            // A picture is saved only when the variable names a folder. Each round writes the same
            // file name, so the last one stays.
            if (!qEnvironmentVariableIsEmpty("VOLLMARK_SHOT"))
                m_Viewer.grab().save(qEnvironmentVariable("VOLLMARK_SHOT") + "/frmViewer.png");
            QTest::mouseClick(m_Viewer.findChild<QPushButton*>(QStringLiteral("Command1_%1").arg(index)),
                              Qt::LeftButton);
        });
        const QString answer = m_Viewer.Ask(m_Existing, m_Incoming);
        // The button's number picks the answer: 0 is Yes, 1 is No and 2 is Rename.
        EXPECT_EQ(answer, QStringList({"Yes", "No", "Rename"})[index]);
        EXPECT_FALSE(m_Viewer.isVisible());
        // The answer has been handed out and the tag is empty again, ready for the next question.
        EXPECT_TRUE(m_Viewer.Tag().isEmpty());
    }
}

TEST_F(frmViewerTest, PicturesAreFittedToTheirPanesAndAClosedWindowAnswersNothing)
{
    QTimer::singleShot(50, [this] {
        for (const char* name : {"Image1_0", "Image1_1"}) {
            auto* pane = m_Viewer.findChild<QLabel*>(QLatin1String(name));
            ASSERT_NE(pane, nullptr);
            const QSize shown = pane->pixmap().size();
            // One side fills the pane, the other keeps the picture's proportions.
            EXPECT_TRUE(shown.width() == pane->width() || shown.height() == pane->height()) << name;
            EXPECT_LE(shown.width(), pane->width());
            EXPECT_LE(shown.height(), pane->height());
        }
        // Stands for the user's close box. No button was pressed, so Ask() returns an empty
        // string.
        m_Viewer.close();
    });
    EXPECT_EQ(m_Viewer.Ask(m_Existing, m_Incoming), QString());
    // A damaged picture leaves its pane empty; the question is asked all the same.
    Write(m_Incoming, "not a picture");
    QTimer::singleShot(50, [this] {
        EXPECT_TRUE(m_Viewer.findChild<QLabel*>("Image1_1")->pixmap().isNull());
        // Answers as the second button would, without a mouse click.
        m_Viewer.Command1_Click(1);
    });
    EXPECT_EQ(m_Viewer.Ask(m_Existing, m_Incoming), QStringLiteral("No"));
}

// The window asks its question and gives each file's size in bytes and
// pixels, so that the user can tell the two apart.
TEST_F(frmViewerTest, TheQuestionAndBothSizesAreShown)
{
    // Filled while the window is open and compared after Ask() has returned.
    QString question, existingSize, incomingSize;
    QTimer::singleShot(50, [&] {
        question = m_Viewer.findChild<QLabel*>(QStringLiteral("lblQuestion"))->text();
        existingSize = m_Viewer.findChild<QLabel*>(QStringLiteral("lblExistingSize"))->text();
        incomingSize = m_Viewer.findChild<QLabel*>(QStringLiteral("lblNewSize"))->text();
        m_Viewer.Command1_Click(1);
    });
    m_Viewer.Ask(m_Existing, m_Incoming);
    // Only the file name appears in the question, not its folder.
    EXPECT_EQ(question, QStringLiteral("A file named \"existing.png\" already exists. Replace it?"));
    // The byte count is grouped by the default locale, so the expected text is built with it too
    // and fits any regional setting.
    const QLocale locale;
    EXPECT_EQ(existingSize,
              locale.toString(QFileInfo(m_Existing).size()) + QStringLiteral(" bytes, 400 x 200 pixels"));
    EXPECT_EQ(incomingSize,
              locale.toString(QFileInfo(m_Incoming).size()) + QStringLiteral(" bytes, 30 x 60 pixels"));
    // Called directly for a file that does not exist: its size counts as 0, and an invalid QSize
    // stands for a picture that could not be read.
    EXPECT_EQ(frmViewer::SizeText(m_Dir.path() + QStringLiteral("/none.png"), QSize()),
              QStringLiteral("0 bytes, not a picture that can be shown"));
}

// A picture of today's formats compared with another: both shown fitted,
// both sizes told.
TEST_F(frmViewerTest, AvifAndWebPPicturesAreComparedLikeAnyOther)
{
    const QByteArray avif = librarytest::MakeAvif(librarytest::MarkedPicture(90, 120, Qt::darkBlue));
    // Stops here if no AVIF picture could be made, as an empty file would make the later checks
    // pointless.
    ASSERT_FALSE(avif.isEmpty());
    Write(m_Existing, avif);
    Write(m_Incoming, crawltest::MakePicture("WEBP", 50, 20, Qt::darkGreen));
    QString existingSize, incomingSize;
    // A default QSize counts as empty, so the checks below also fail if the timer never set them.
    QSize existingShown, incomingShown;
    QTimer::singleShot(50, [&] {
        existingSize = m_Viewer.findChild<QLabel*>(QStringLiteral("lblExistingSize"))->text();
        incomingSize = m_Viewer.findChild<QLabel*>(QStringLiteral("lblNewSize"))->text();
        existingShown = m_Viewer.findChild<QLabel*>(QStringLiteral("Image1_0"))->pixmap().size();
        incomingShown = m_Viewer.findChild<QLabel*>(QStringLiteral("Image1_1"))->pixmap().size();
        m_Viewer.Command1_Click(1);
    });
    m_Viewer.Ask(m_Existing, m_Incoming);
    // Only the end is compared, because the byte count depends on the encoder.
    EXPECT_TRUE(existingSize.endsWith(QStringLiteral(" bytes, 90 x 120 pixels")))
        << existingSize.toStdString();
    EXPECT_TRUE(incomingSize.endsWith(QStringLiteral(" bytes, 50 x 20 pixels")))
        << incomingSize.toStdString();
    EXPECT_FALSE(existingShown.isEmpty());
    EXPECT_FALSE(incomingShown.isEmpty());
    // 90 to 120 is 0.75. The tolerance allows for fitted sides being rounded to whole pixels.
    EXPECT_NEAR(double(existingShown.width()) / existingShown.height(), 90.0 / 120.0, 0.05);
}

// Opened from the main window, the comparison stands centred on it.
TEST(frmViewerPlace, OpensCentredOnItsWindow)
{
    QTemporaryDir dir;
    const QString existing = dir.path() + QStringLiteral("/a.png");
    const QString incoming = dir.path() + QStringLiteral("/b.png");
    // Writes both pictures in one loop, 50 and 70 pixels wide.
    for (const auto& [path, width] : {std::pair{existing, 50}, std::pair{incoming, 70}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(crawltest::MakePicture("PNG", width, 40, Qt::blue));
    }
    QWidget owner;
    owner.setGeometry(100, 50, 600, 500); // on the 800 x 600 offscreen screen
    owner.show();
    // Made after its owner and so destroyed before it. In the other order the owner would try to
    // delete a child that lives on the stack.
    frmViewer viewer(&owner);
    QPoint centre;
    QTimer::singleShot(50, [&] {
        // Taken while the window is open, when its place on the screen is settled.
        centre = viewer.frameGeometry().center();
        viewer.Command1_Click(0);
    });
    viewer.Ask(existing, incoming);
    // The distance is the sum of the x and y offsets. Up to 4 pixels are allowed, as odd sizes and
    // window frames can shift a centre slightly.
    EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 4);
}
