// Address texts as a browser's document model gives them, and the header
// block of Navigate.
#include "app/crawl/browser/WebAddress.h"
#include "QtPrinters.h"
#include "app/crawl/browser/BrowserHost.h"

#include <gtest/gtest.h>

using namespace crawl;

// The rows pin down how a reference and the page's address are joined. Relative paths start at the
// page's folder /dir/, and climbing past the root stops there, so ../../../../top.png becomes
// /top.png. White space around a reference and a tab inside it vanish, and a backslash in a path
// counts as a slash.
TEST(WebAddress, ReferencesResolveAgainstThePageAsABrowserDoes)
{
    // The page carries a query to tell two cases apart: a reference that is itself a query
    // replaces it, ?q=2 giving page.html?q=2, while a bare fragment keeps it, #frag giving
    // page.html?x=1#frag.
    const QString page = QStringLiteral("http://127.0.0.1:8080/dir/page.html?x=1");
    // Path and query are escaped by different rules. The signs | ^ { } and the backquote become
    // escapes in a path but stay in a query, and the apostrophe stays in a path but becomes %27 in
    // a query.
    const struct {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"next.html", "http://127.0.0.1:8080/dir/next.html"},
        {"  next.html \n", "http://127.0.0.1:8080/dir/next.html"},
        {"ne\txt.html", "http://127.0.0.1:8080/dir/next.html"},
        {"../up/x.png", "http://127.0.0.1:8080/up/x.png"},
        {"../../../../top.png", "http://127.0.0.1:8080/top.png"},
        {"./a/./b/../c.png", "http://127.0.0.1:8080/dir/a/c.png"},
        {"/abs/y.png", "http://127.0.0.1:8080/abs/y.png"},
        {"//other.host/p", "http://other.host/p"},
        {"?q=2", "http://127.0.0.1:8080/dir/page.html?q=2"},
        {"#frag", "http://127.0.0.1:8080/dir/page.html?x=1#frag"},
        {"", "http://127.0.0.1:8080/dir/page.html?x=1"},
        {"sub\\file.html", "http://127.0.0.1:8080/dir/sub/file.html"},
        {"http:other.html", "http://127.0.0.1:8080/dir/other.html"},
        // Escapes: blanks, marks and non-ASCII are escaped; in a path, escapes of
        // letters, digits and "-._~" become the characters, others stay as written.
        {"a b.jpg", "http://127.0.0.1:8080/dir/a%20b.jpg"},
        {"pic%20one.jpg", "http://127.0.0.1:8080/dir/pic%20one.jpg"},
        {"a%41b%7e%2Fc%28%zz.jpg", "http://127.0.0.1:8080/dir/aAb~%2Fc%28%zz.jpg"},
        {"caf\xc3\xa9.jpg", "http://127.0.0.1:8080/dir/caf%C3%A9.jpg"},
        {"x|y^z{}`'.jpg", "http://127.0.0.1:8080/dir/x%7Cy%5Ez%7B%7D%60'.jpg"},
        {"q?a=|^`{}<x>", "http://127.0.0.1:8080/dir/q?a=|^`{}%3Cx%3E"},
        {"sp ace/%7euser/%2e%2e/t.html", "http://127.0.0.1:8080/dir/sp%20ace/t.html"},
        {"show.php?id=5&n=a b'c", "http://127.0.0.1:8080/dir/show.php?id=5&n=a%20b%27c"},
        {"#a b", "http://127.0.0.1:8080/dir/page.html?x=1#a%20b"},
        // Scheme and host in lower case, default ports dropped, an empty path is "/".
        {"HTTP://EXAMPLE.COM:80/A.jpg", "http://example.com/A.jpg"},
        {"https://Host:443/x", "https://host/x"},
        {"http://h:08080", "http://h:8080/"},
        {"http://user:pw@h/x", "http://user:pw@h/x"},
        // Other schemes keep their text; only the scheme changes case.
        {"javascript:go('x y.html')", "javascript:go('x y.html')"},
        {"JavaScript:go('a.html')", "javascript:go('a.html')"},
        {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        {"MAILTO:x@y", "mailto:x@y"},
        {"data:image/png;base64,AAA=", "data:image/png;base64,AAA="},
        // What cannot be resolved is given back as written.
        {"http://[bad", "http://[bad"},
        {"http://", "http://"},
        {"http://h:99999/", "http://h:99999/"},
        {"file:///etc/hosts", "file:///etc/hosts"},
        {"FILE://server/share/x", "file://server/share/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        // The table is written in UTF-8 bytes, so both texts are decoded as such; a Latin-1
        // reading would turn the accented letter into two characters and escape four bytes instead
        // of two.
        EXPECT_EQ(ResolveAddress(page, QString::fromUtf8(c.reference)), QString::fromUtf8(c.expected));
    }
}

// Without a web page as base the reference comes back as written, for a null page and for
// about:blank alike. A host with no path is base enough: it counts as if it ended in a slash.
TEST(WebAddress, RelativeReferencesNeedAWebPage)
{
    EXPECT_EQ(ResolveAddress(QString(), QStringLiteral("x.html")), QStringLiteral("x.html"));
    EXPECT_EQ(ResolveAddress(QStringLiteral("about:blank"), QStringLiteral("x.html")),
              QStringLiteral("x.html"));
    EXPECT_EQ(ResolveAddress(QStringLiteral("http://h"), QStringLiteral("x.html")),
              QStringLiteral("http://h/x.html"));
}

TEST(WebAddress, NormalizedAddressesAndProtocols)
{
    EXPECT_EQ(NormalizeAddress(QStringLiteral("HTTP://Host")), QStringLiteral("http://host/"));
    EXPECT_EQ(NormalizeAddress(QStringLiteral("http://127.0.0.1:81/a/../b#c")),
              QStringLiteral("http://127.0.0.1:81/b#c"));
    // ProtocolOf answers in lower case with the colon included, skips blanks in front, and gives a
    // lone colon where the text has no scheme.
    const struct {
        const char* address;
        const char* protocol;
    } cases[] = {
        {"http://x/", "http:"},
        {"HTTPS://x/", "https:"},
        {"javascript:go()", "javascript:"},
        {"JAVASCRIPT:go()", "javascript:"},
        {"mailto:a@b", "mailto:"},
        {"relative.html", ":"},
        {"", ":"},
        {"  ftp://x", "ftp:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ProtocolOf(QString::fromUtf8(c.address)), QString::fromUtf8(c.protocol));
    }
}

TEST(WebAddress, FollowedProtocolsAreHttpAndHttpsWhenAsked)
{
    // The comparison is exact, so a protocol must come in the form ProtocolOf gives: capitals or
    // an absent colon are refused whatever the flag says. In these rows the flag decides https:
    // alone; http: is followed in either case.
    const struct {
        const char* protocol;
        bool withHttps;
        bool withoutHttps;
    } cases[] = {
        {"http:", true, true},         {"https:", true, false},
        {"javascript:", false, false}, {"ftp:", false, false},
        {"wss:", false, false},        {"mailto:", false, false},
        {":", false, false},           {"", false, false},
        {"HTTPS:", false, false}, // not as ProtocolOf gives it
        {"https", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        EXPECT_EQ(IsFollowedProtocol(QLatin1String(c.protocol), true), c.withHttps);
        EXPECT_EQ(IsFollowedProtocol(QLatin1String(c.protocol), false), c.withoutHttps);
    }
}

// A line is split at its first colon, so the further colons of an address stay in the value.
// Blanks around the value are dropped, the name keeps its case, the last line may lack its line
// break, and lines with no colon or no name yield nothing.
TEST(HeaderBlock, LinesBecomeHeaders)
{
    const struct {
        const char* block;
        HeaderList expected;
    } cases[] = {
        {"REFERER: http://127.0.0.1:8080/from.html\r\n", {{"REFERER", "http://127.0.0.1:8080/from.html"}}},
        {"REFERER: http://a/\r\nX-Extra:  two \r\n", {{"REFERER", "http://a/"}, {"X-Extra", "two"}}},
        {"Referer: http://a/", {{"Referer", "http://a/"}}},
        {"", {}},
        {"no colon here\r\n: no name\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(ParseHeaderBlock(QString::fromUtf8(c.block)), c.expected);
    }
}

TEST(ScriptLinkAddress, FirstQuotedArgumentInThePagesFolder)
{
    const QString page = QStringLiteral("http://site.test/gallery/index.html");
    // The field quoted tells that an opening quote was found, and closed that its partner was
    // found too. With both, the first argument is put behind the page's folder and later arguments
    // are ignored. In go('''x') the second quote is the argument and the third one closes it, so
    // the address ends in a quote. Without a closing quote there is no address.
    const struct {
        const char* href;
        bool quoted, closed;
        const char* address;
    } cases[] = {
        {"javascript:show('pic1.html')", true, true, "http://site.test/gallery/pic1.html"},
        {"javascript:go('a/b.html', 'x')", true, true, "http://site.test/gallery/a/b.html"},
        // The character after the opening quote always belongs to the argument.
        {"javascript:go('''x')", true, true, "http://site.test/gallery/'"},
        {"javascript:void(0)", false, false, ""},
        {"javascript:open('never closed)", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        const crawl::ScriptLinkTarget t = crawl::ScriptLinkAddress(QLatin1String(c.href), page);
        EXPECT_EQ(t.quoted, c.quoted);
        EXPECT_EQ(t.closed, c.closed);
        EXPECT_EQ(t.address, QLatin1String(c.address));
    }
}
