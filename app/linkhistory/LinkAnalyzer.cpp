/*
 * Sorts the links of the page loaded in the browser into new ones (List1) and excluded ones
 * (List4), and counts those already visited. Load copies in the three lists being edited, CopyBack
 * hands them out again, and the commands move text between them and Text1. A click in List3 starts
 * a navigation, and the browser's completion signal then walks the document's links one by one.
 * The walk yields to the event loop, so m_Walk numbers the walks, and one that finds a newer
 * number gives up without touching the lists again.
 */
#include "LinkAnalyzer.h"

#include "OldLinks.h"
#include "app/crawl/browser/BrowserHost.h"
#include "app/crawl/browser/WebAddress.h"
#include "app/settings/RegistrySettings.h"
#include "platform/Desktop.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"
#include "registry/VbNumber.h"

#include <QPointer>

#include <cmath>

using crawl::ListModel;
using linkhistory::OldLinks;

namespace {

QString PositionKey()
{
    return basRegistrySettings::SettingsRoot() + QStringLiteral("\\Position");
}

int StoredNumber(const char* name, int fallback)
{
    const QString text = FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, PositionKey(),
                                                   QLatin1String(name), QString::number(fallback));
    // The fallback serves twice: as the default handed to the registry read, and here when the
    // stored text gives no number that can be rounded.
    return VbNumber::RoundToLong(VbNumber::Val(text)).value_or(fallback);
}

void CopyList(const ListModel& from, ListModel& to)
{
    // The target is emptied first, so both arguments must be different lists.
    to.Clear();
    for (int i = 0; i < from.ListCount(); ++i)
        to.AddItem(from.Text(i), from.ItemData(i), from.Checked(i));
}

// The first entry beginning with `text`, letter case ignored; -1 for none.
int FindPrefix(const ListModel& list, const QString& text)
{
    // Every string starts with the empty string, so without this test an emptied text box would
    // select the first entry.
    if (text.isEmpty())
        return -1;
    for (int i = 0; i < list.ListCount(); ++i) {
        if (list.Text(i).startsWith(text, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

} // namespace

LinkAnalyzer::LinkAnalyzer(crawl::BrowserHost& browser, const OldLinks& oldLinks, QObject* parent)
    : QObject(parent), m_Browser(browser), m_OldLinks(oldLinks)
{
    connect(&m_Browser, &crawl::BrowserHost::DocumentComplete, this,
            [this] { WebBrowser1_DocumentComplete(); });
    connect(&m_Browser, &crawl::BrowserHost::StatusTextChange, this, &LinkAnalyzer::SetStatus);
}

void LinkAnalyzer::Load(const ListModel& parsePages, const ListModel& exLikeLinks,
                        const ListModel& addLikeLinks)
{
    List1.Clear();
    List4.Clear();
    CopyList(parsePages, List3);
    CopyList(exLikeLinks, List2);
    CopyList(addLikeLinks, List5);
}

// Only the three edited lists go back; the results in List1 and List4 stay here.
void LinkAnalyzer::CopyBack(ListModel& parsePages, ListModel& exLikeLinks, ListModel& addLikeLinks) const
{
    CopyList(List3, parsePages);
    CopyList(List2, exLikeLinks);
    CopyList(List5, addLikeLinks);
}

LinkAnalyzer::Place LinkAnalyzer::LoadPlace(int screenWidth, int screenHeight)
{
    Place place;
    // The size is read before the position because the default position centres the window with
    // it: a screen width of 1920 and a width of 800 give left = 960 - 400 = 560.
    place.width = StoredNumber("LinkWidth", kDefaultWidth);
    place.height = StoredNumber("LinkHeight", kDefaultHeight);
    place.left = StoredNumber("LinkLeft", screenWidth / 2 - place.width / 2);
    place.top = StoredNumber("LinkTop", screenHeight / 2 - place.height / 2);
    return place;
}

void LinkAnalyzer::SavePlace(const Place& place)
{
    // A run on default settings writes nothing to the store.
    if (basRegistrySettings::StartedOnDefaults())
        return;
    const QString key = PositionKey();
    using FullRegistry::HKEY_CURRENT_USER;
    FullRegistry::SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("LinkLeft"),
                              QString::number(place.left));
    FullRegistry::SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("LinkTop"), QString::number(place.top));
    FullRegistry::SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("LinkWidth"),
                              QString::number(place.width));
    FullRegistry::SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("LinkHeight"),
                              QString::number(place.height));
}

void LinkAnalyzer::SetText1(const QString& text)
{
    if (text == m_Text1)
        return;
    // The text is stored before the signal, so a receiver that sets the same text again ends at
    // the comparison above instead of looping.
    m_Text1 = text;
    Q_EMIT Text1Changed(m_Text1);
    List2.SetListIndex(FindPrefix(List2, m_Text1));
    List5.SetListIndex(FindPrefix(List5, m_Text1));
}

void LinkAnalyzer::SetText2(const QString& text)
{
    if (text == m_Text2)
        return;
    m_Text2 = text;
    Q_EMIT Text2Changed(m_Text2);
}

void LinkAnalyzer::SetStatus(const QString& text)
{
    if (text == m_Label1)
        return;
    m_Label1 = text;
    Q_EMIT Label1Changed(m_Label1);
}

void LinkAnalyzer::List3_Click(int index)
{
    if (index < 0 || index >= List3.ListCount())
        return;
    ++m_Walk; // the links of the page shown before are of no interest now
    List1.Clear();
    List4.Clear();
    m_Visited = 0;
    m_Browser.Navigate(List3.Text(index));
    // The item data is the depth that Command1_Click stored with the entry.
    SetText2(QString::number(List3.ItemData(index)));
}

void LinkAnalyzer::WebBrowser1_DocumentComplete()
{
    if (m_Browser.Busy())
        return; // a frame finished, not the page
    // Taking a new number ends a walk still suspended in a yield: if walk 7 waits while this one
    // becomes 8, walk 7 finds the difference on waking and returns.
    const quint64 walk = ++m_Walk;
    QPointer<LinkAnalyzer> self(this);
    m_Visited = 0;
    // The shared pointer keeps this document alive through the yields, even if the browser moves
    // on to another page.
    const std::shared_ptr<crawl::HtmlDocument> document = m_Browser.Document();
    for (int i = 0; i < document->links.length(); ++i) {
        const crawl::HtmlElement* item = document->links.item(i);
        if (!item || item->kind != crawl::HtmlElement::Kind::Link)
            continue;
        const QString text = item->href;
        if (crawl::IsFollowedProtocol(item->protocol, FollowHttps)) {
            ClassifyAnalyzerLink(text);
        } else if (item->protocol == QLatin1String("javascript:")) {
            // A quote that is never closed skips this link only.
            const crawl::ScriptLinkTarget target = crawl::ScriptLinkAddress(text, document->URL());
            if (!target.closed)
                continue;
            ClassifyAnalyzerLink(target.address);
        }
        // The result of the classification cannot tell an excluded link from an abandoned walk, so
        // both causes are tested here. The pointer comes first, since m_Walk may not be read once
        // the object is gone.
        if (!self || walk != m_Walk)
            return;
    }
    // Visited links go into neither list; the status says how many there were.
    SetStatus(VisitedText(m_Visited));
}

QString LinkAnalyzer::VisitedText(int count)
{
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" link already visited") : QStringLiteral(" links already visited"));
}

// True only when the link was added to List1. False covers excluded, visited and abandoned alike.
bool LinkAnalyzer::ClassifyAnalyzerLink(const QString& link)
{
    const quint64 walk = m_Walk;
    QPointer<LinkAnalyzer> self(this);
    // One turn for the event loop before each list is asked; false when the
    // analyzer went away or the walk was abandoned meanwhile.
    auto turn = [&] {
        platform::YieldToEventLoop();
        return self && walk == m_Walk;
    };

    if (!turn())
        return false;
    // A match in List2 excludes the link unless List5 matches too; such a link still has to pass
    // the tests below.
    if (List2.FirstMatch(link) >= 0) {
        if (!turn())
            return false;
        if (List5.FirstMatch(link) < 0) {
            AddToTempExcluded(link);
            return false;
        }
    }
    // List1 is asked as well, so a link matching one collected earlier in this walk goes to List4
    // instead of being listed again.
    for (const crawl::ListModel* list : {&List3, &List1}) {
        if (!turn())
            return false;
        if (list->FirstMatch(link) >= 0) {
            AddToTempExcluded(link);
            return false;
        }
    }
    if (!turn())
        return false;
    if (m_OldLinks.IsKnownLink(link)) {
        ++m_Visited;
        return false;
    }
    List1.AddItem(link);
    return true;
}

void LinkAnalyzer::AddToTempExcluded(const QString& strLinkName)
{
    if (List4.IndexOf(strLinkName) < 0)
        List4.AddItem(strLinkName);
}

bool LinkAnalyzer::AddText1To(ListModel& list, int itemData)
{
    // On a refusal the callers leave Text1 as it is, so an empty or duplicate entry clears
    // nothing.
    if (m_Text1.isEmpty() || list.IndexOf(m_Text1) >= 0)
        return false;
    list.AddItem(m_Text1, itemData, false);
    return true;
}

void LinkAnalyzer::Command1_Click()
{
    // The depth: the number in "Parses", rounded; 0 when it is none.
    const int depth = VbNumber::RoundToLong(VbNumber::Val(m_Text2)).value_or(0);
    if (!AddText1To(List3, depth))
        return;
    SetText1(QString());
    SetText2(QStringLiteral("0"));
}

void LinkAnalyzer::Command8_Click()
{
    if (AddText1To(List5))
        SetText1(QString());
}

void LinkAnalyzer::Command2_Click()
{
    if (AddText1To(List2))
        SetText1(QString());
}

void LinkAnalyzer::TakeBackInto(ListModel& list)
{
    const int index = list.ListIndex();
    if (index < 0 || index >= list.ListCount())
        return;
    // The text is copied before the removal, after which the index no longer stands for this
    // entry. SetText1 follows the removal so that its prefix search runs over the remaining
    // entries.
    const QString text = list.Text(index);
    list.RemoveItem(index);
    SetText1(text);
    Q_EMIT Text1FocusRequested();
}

void LinkAnalyzer::Command7_Click()
{
    TakeBackInto(List5);
}

void LinkAnalyzer::Command3_Click()
{
    TakeBackInto(List2);
}

void LinkAnalyzer::CopyToText1(const ListModel& list, int index)
{
    if (index >= 0 && index < list.ListCount())
        SetText1(list.Text(index));
}

void LinkAnalyzer::OpenSelected(const ListModel& list)
{
    const int index = list.ListIndex();
    if (index >= 0 && index < list.ListCount())
        platform::Desktop().Open(list.Text(index));
}
