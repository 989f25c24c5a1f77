// The comparison window, driven by its buttons and its close box.
#include "app/library/frmViewer.h"
#include "../crawl/TestPictures.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class frmViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Existing = m_Dir.path() + QStringLiteral("/existing.png");
        m_Incoming = m_Dir.path() + QStringLiteral("/incoming.png");
        Write(m_Existing, crawltest::MakePicture("PNG", 400, 200, Qt::darkRed));
        Write(m_Incoming, crawltest::MakePicture("PNG", 30, 60, Qt::darkGreen));
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_Dir;
    QString m_Existing, m_Incoming;
    frmViewer m_Viewer;
};

} // namespace

TEST_F(frmViewerTest, EachButtonGivesItsAnswerAndTheWindowHidesAgain)
{
    EXPECT_EQ(m_Viewer.windowTitle(), QStringLiteral("Vollmark Existing File View"));
    for (int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        QTimer::singleShot(50, [this, index] {
            EXPECT_TRUE(m_Viewer.isVisible());
            EXPECT_EQ(m_Viewer.findChild<QLabel*>("Label3")->text(), m_Existing);
            EXPECT_EQ(m_Viewer.findChild<QLabel*>("Label4")->text(), m_Incoming);
            if (!qEnvironmentVariableIsEmpty("VOLLMARK_SHOT"))
                m_Viewer.grab().save(qEnvironmentVariable("VOLLMARK_SHOT") + "/frmViewer.png");
            QTest::mouseClick(m_Viewer.findChild<QPushButton*>(QStringLiteral("Command1_%1").arg(index)),
                              Qt::LeftButton);
        });
        const QString answer = m_Viewer.Ask(m_Existing, m_Incoming);
        EXPECT_EQ(answer, QStringList({"Yes", "No", "Rename"})[index]);
        EXPECT_FALSE(m_Viewer.isVisible());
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
        m_Viewer.close();
    });
    EXPECT_EQ(m_Viewer.Ask(m_Existing, m_Incoming), QString());
    // A damaged picture leaves its pane empty; the question is asked all the same.
    Write(m_Incoming, "not a picture");
    QTimer::singleShot(50, [this] {
        EXPECT_TRUE(m_Viewer.findChild<QLabel*>("Image1_1")->pixmap().isNull());
        m_Viewer.Command1_Click(1);
    });
    EXPECT_EQ(m_Viewer.Ask(m_Existing, m_Incoming), QStringLiteral("No"));
}
