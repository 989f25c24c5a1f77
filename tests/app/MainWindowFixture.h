/*
 * Each test gets its own registry file and picture folder, then drives a real window through
 * simulated clicks and keys. Settings go in through Set and StoreParsePage, normally before Start,
 * which builds the window, loads it and waits until it is exposed. The Child lookups and the input
 * helpers work on that window, so they need MakeWindow or Start first. The window's signals
 * collect in m_ExitTexts and m_Ended, which WaitEnded and TrashTexts read.
 */
#pragma once
// The main window started as the program starts it, on the offscreen
// platform: a private registry per test, a temporary target folder, a
// scripted prompt, a desktop that records what it is asked to open, and
// the static browser host against a site served on 127.0.0.1.
#include "FindChild.h"
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "app/settings/RegistrySettings.h"
#include "app/window/frmMain.h"
#include "platform/Desktop.h"
#include "registry/FullRegistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUuid>
#include <gtest/gtest.h>

#include <memory>

// Records what the program asks the desktop to open; opens nothing.
class RecordingDesktop final : public platform::IDesktop {
public:
    RecordingDesktop() { platform::SetDesktop(this); }
    ~RecordingDesktop() override { platform::SetDesktop(nullptr); }
    bool Open(const QString& fileOrAddress) override
    {
        // The request is recorded before the result is chosen, so a refused open shows up in the
        // list too.
        opened << fileOrAddress;
        return opens;
    }
    QStringList opened;
    bool opens = true; // false: as a desktop with no program for the file
};

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh UUID in the file name keeps values stored by one test out of the next. The
        // variable has to be set before the Set call below, the first registry access here.
        qputenv("TARNWELL_REGISTRY",
                (testsupport::PrivateHome() + QStringLiteral("/reg-") +
                 QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db"))
                    .toLocal8Bit());
        // The trailing slash lets a file name be appended directly. The folder is not created
        // here; WriteFile makes missing parents.
        m_Folder = m_Dir.path() + QStringLiteral("/Pictures/");
        Set("\\Folder", "SavePath", m_Folder);
    }
    // The window goes while the whole fixture is still alive. Left to member destruction, it would
    // outlive m_ExitTexts, which its signal handlers append to.
    void TearDown() override { window.reset(); }

    static QString Root() { return basRegistrySettings::SettingsRoot(); }
    static void Set(const char* key, const char* name, const QString& value)
    {
        FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, Root() + QLatin1String(key),
                                  QLatin1String(name), value);
    }
    static QString Get(const char* key, const char* name)
    {
        // The default tells a value that was never stored from one stored empty.
        return FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, Root() + QLatin1String(key),
                                         QLatin1String(name), QStringLiteral("<none>"));
    }

    // Stores one checked parse page as the Setup tab would.
    static void StoreParsePage(int index, const QString& address, int depth, bool checked = true)
    {
        // Count follows the latest call, so store pages in ascending order from 0. Index 2 writes
        // Count "3", the address under "2" and the depth under "2Data".
        Set("\\Settings\\Parse", "Count", QString::number(index + 1));
        const QByteArray n = QByteArray::number(index);
        // The last character is the check mark: "1" for checked, "0" for not.
        Set("\\Settings\\Parse", n.constData(), address + (checked ? QLatin1Char('1') : QLatin1Char('0')));
        Set("\\Settings\\Parse", (n + "Data").constData(), QString::number(depth));
    }

    void MakeWindow()
    {
        window = std::make_unique<frmMain>([] {
            auto host = std::make_unique<crawl::StaticBrowserHost>();
            host->SetTransferTimeout(5000);
            return host;
        });
        window->Session().bitmap.SetTimeout(5000);
        // Connected before Form_Load runs, so signals sent during loading are caught as well.
        QObject::connect(window.get(), &frmMain::ExitProgress,
                         [this](const QString& t) { m_ExitTexts << t; });
        QObject::connect(window.get(), &frmMain::ProgramEnded, [this] { ++m_Ended; });
    }
    bool Start()
    {
        MakeWindow();
        const bool go = window->Form_Load();
        if (go) {
            // A non-fatal check: Start still returns true if the window is not exposed in time.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        return go;
    }

    template <typename T> T* Child(const char* name) { return testsupport::Child<T>(window.get(), name); }
    QListView* List(const char* name) { return Child<QListView>(name); }
    // Null when the list's model is of another type.
    crawl::ListModel* Model(const char* name) { return qobject_cast<crawl::ListModel*>(List(name)->model()); }
    void Click(const char* button) { QTest::mouseClick(Child<QAbstractButton>(button), Qt::LeftButton); }
    void Trigger(const char* action) { Child<QAction>(action)->trigger(); }
    void ShowTab(int index) { Child<QTabBar>("TabStrip1")->setCurrentIndex(index); }
    void Type(const char* box, const QString& text)
    {
        QLineEdit* edit = Child<QLineEdit>(box);
        edit->clear();
        // Real key events reach the box one character at a time, as typing does, unlike setText.
        QTest::keyClicks(edit, text);
    }
    void ClickRow(QListView* list, int row, Qt::KeyboardModifiers modifiers = {})
    {
        // visualRect is in viewport coordinates, hence the click on the viewport; the row must be
        // scrolled into view.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    bool WaitEnded(int ms = 8000)
    {
        // Events are processed while waiting. m_Ended is not reset, so after one end further waits
        // return true at once.
        return QTest::qWaitFor([this] { return m_Ended > 0; }, ms);
    }
    QStringList TrashTexts() const { return m_ExitTexts.filter(QStringLiteral("Trash... ")); }

    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failure here leaves only WriteFile; the calling test runs on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    testsupport::ScriptedPrompt m_Prompt;
    RecordingDesktop m_Desktop;
    testsupport::TestSite m_Site;
    QTemporaryDir m_Dir;
    QString m_Folder;
    std::unique_ptr<frmMain> window;
    QStringList m_ExitTexts;
    int m_Ended = 0;
};
