#pragma once
// The link analyzer window, "Vollmark Link Anylizer": its own browser on the
// left, the found and excluded links and copies of the main window's parse
// pages and link patterns on the right. Ok (or any close but Cancel) hands
// the three lists back to the main window; Cancel drops the edits. The rules
// live in LinkAnalyzer; this window binds its widgets to them.
#include "LinkAnalyzer.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace linkhistory {
class OldLinks;
}
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace crawl {
class BrowserHost;
class CrawlEngine;
} // namespace crawl

class frmLink : public QWidget {
    Q_OBJECT
public:
    // The main window's "Link Analyzer" button. With an empty parse page
    // list it shows the crawl's empty-list message and answers null;
    // otherwise it shows the analyzer (the one already open, if any) without
    // blocking the caller and answers it. `browser` is the analyzer's own
    // browser; none means a new QtWebEngine host. `main` and `oldLinks` must
    // outlive the window, which deletes itself when closed.
    static frmLink* Show(crawl::CrawlEngine& main, const linkhistory::OldLinks& oldLinks,
                         QWidget* parent = nullptr, std::unique_ptr<crawl::BrowserHost> browser = {});
    // The analyzer open now, or null.
    static frmLink* Current() { return s_Current; }

    frmLink(crawl::CrawlEngine& main, const linkhistory::OldLinks& oldLinks,
            std::unique_ptr<crawl::BrowserHost> browser, QWidget* parent = nullptr);
    ~frmLink() override;

    LinkAnalyzer& Analyzer() { return *m_Analyzer; }
    crawl::BrowserHost& Browser() { return *m_Browser; }
    void AddToTempExcluded(const QString& strLinkName) { m_Analyzer->AddToTempExcluded(strLinkName); }

    // Selects the first parse page and loads it, as a click on it would.
    void ShowFirstPage();
    // Cancel: closes without handing anything back.
    void Command5_Click();
    // Ok.
    void Command4_Click() { close(); }

    // The designed size, in twips.
    static constexpr int DesignWidth = 11445;
    static constexpr int DesignHeight = 9825;
    static constexpr int BrowserWidth = 6165;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    QListView* MakeList(const char* name, crawl::ListModel& model);
    QPushButton* MakeButton(const char* name, const QString& caption);
    void PlaceWindow();

    static inline QPointer<frmLink> s_Current;

    crawl::CrawlEngine& m_Main;
    std::unique_ptr<crawl::BrowserHost> m_Browser;
    std::unique_ptr<LinkAnalyzer> m_Analyzer;
    // The analyzer cancel flag: set by Cancel only, cleared by the close.
    bool m_Cancel = false;
    // A key went down in the parse list and has not been handled yet: a
    // selection it moves analyses the page, as a click does (a selection the
    // program makes does not).
    bool m_List3Key = false;

    QWidget* WebBrowser1 = nullptr;
    QLabel* Label1 = nullptr;
    QListView* List1 = nullptr;
    QListView* List4 = nullptr;
    QListView* List3 = nullptr;
    QListView* List5 = nullptr;
    QListView* List2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
};
