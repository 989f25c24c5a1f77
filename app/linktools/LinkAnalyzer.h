#pragma once
// The link analyzer's rules: it works on copies of the main window's parse
// pages and link pattern lists, sorts every link of a page shown in its own
// browser into "found" (List1) or "excluded" (List4) by the rules of the
// crawl, and lets the user edit the copies. It never touches the visited-link
// lists and never fetches pictures. frmLink binds its widgets to this object.
#include "app/crawl/patterns/ListModel.h"

#include <QObject>
#include <QString>

namespace linkhistory {
class OldLinks;
}

namespace crawl {
class BrowserHost;
}

class LinkAnalyzer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Vollmark Link Anylizer";

    // The window place in twips, as stored under the settings root's \Position key.
    struct Place {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
    };
    static constexpr int kDefaultWidth = 11565;
    static constexpr int kDefaultHeight = 10335;

    // `browser` shows the pages; `oldLinks` answers whether a link was
    // visited. Both must outlive the analyzer.
    LinkAnalyzer(crawl::BrowserHost& browser, const linkhistory::OldLinks& oldLinks,
                 QObject* parent = nullptr);

    // The lists of the window.
    crawl::ListModel List1;       // "Links found ready to process"
    crawl::ListModel List4;       // "Excluded"
    crawl::ListModel List3{true}; // "Parse web pages": text, depth as item data, check mark
    crawl::ListModel List5;       // "Add Links Like"
    crawl::ListModel List2;       // "Exclude Links Like"

    // The crawl's "Follow https Links": "https:" links are classified as
    // well as "http:" ones. The window copies the main crawl's setting.
    bool FollowHttps = true;

    // Load: empties the five lists and copies the main window's lists in.
    void Load(const crawl::ListModel& parsePages, const crawl::ListModel& exLikeLinks,
              const crawl::ListModel& addLikeLinks);
    // Ok or any close but Cancel: the main lists become the analyzer's.
    void CopyBack(crawl::ListModel& parsePages, crawl::ListModel& exLikeLinks,
                  crawl::ListModel& addLikeLinks) const;

    // The place from the registry: the stored size, and the stored corner or
    // else the window centred on a screen of the given size (twips).
    static Place LoadPlace(int screenWidth, int screenHeight);
    static void SavePlace(const Place& place);

    // "Item adding to a list". Any change selects, in List2 and in List5,
    // the first entry beginning with the text (letter case ignored).
    QString Text1() const { return m_Text1; }
    void SetText1(const QString& text);
    // "Parses".
    QString Text2() const { return m_Text2; }
    void SetText2(const QString& text);
    // The browser's status text (Label1).
    QString Label1() const { return m_Label1; }

    // A click on a parse page: empties the results and loads the page.
    void List3_Click(int index);
    // The browser finished a load: classifies the links of its document.
    void WebBrowser1_DocumentComplete();
    // True when the link was added to List1.
    bool ClassifyAnalyzerLink(const QString& link);
    // Adds the link to List4 unless List4 holds exactly that text.
    void AddToTempExcluded(const QString& strLinkName);

    // The editing buttons.
    void Command1_Click(); // Text1 → List3
    void Command8_Click(); // Text1 → List5
    void Command7_Click(); // List5 → Text1
    void Command2_Click(); // Text1 → List2
    void Command3_Click(); // List2 → Text1
    // A double click on an entry of List1 or List4.
    void CopyToText1(const crawl::ListModel& list, int index);
    // A right mouse button press: the list's selected entry opened by the desktop.
    static void OpenSelected(const crawl::ListModel& list);

    // The window closes: a classification under way ends.
    void StopWalk() { ++m_Walk; }
    // Links of the page shown that the link history knows, and that
    // therefore went into neither list.
    int VisitedCount() const { return m_Visited; }
    static QString VisitedText(int count);

Q_SIGNALS:
    void Text1Changed(const QString& text);
    void Text2Changed(const QString& text);
    void Label1Changed(const QString& text);
    // Text1 is to take the focus with its whole text selected.
    void Text1FocusRequested();

private:
    // Adds Text1 to `list` unless it is empty or already there; true when added.
    bool AddText1To(crawl::ListModel& list, int itemData = 0);
    void TakeBackInto(crawl::ListModel& list);
    void SetStatus(const QString& text);

    crawl::BrowserHost& m_Browser;
    const linkhistory::OldLinks& m_OldLinks;
    QString m_Text1;
    QString m_Text2 = QStringLiteral("0");
    QString m_Label1;
    // Counts walks over documents: a walk ends when a newer one starts, a
    // parse page is clicked or the window closes.
    quint64 m_Walk = 0;
    int m_Visited = 0;
};
