// The scan of large pages: it reads the elements the crawl needs as the
// parser's tree holds them, without building the tree.
#include "QtPrinters.h"
#include "app/crawl/browser/HtmlSnapshot.h"
#include "app/crawl/browser/WebAddress.h"

#include <gtest/gtest.h>

using namespace crawl;

namespace {

// Everything the crawl reads of a document, one line per element.
QStringList Described(const HtmlDocument& document)
{
    // The title and the address come first, so two documents with equal links and pictures still
    // compare unequal when one of these differs. The order of the lines counts too, since the
    // lists are compared line by line.
    QStringList lines{QStringLiteral("title ") + document.title, QStringLiteral("at ") + document.location};
    for (int i = 0; i < document.links.length(); ++i) {
        const HtmlElement* link = document.links.item(i);
        // The protocol is printed beside the href because it is a field of its own: two elements
        // may agree on the address and still disagree on how it was classed. A null item gets a
        // marker instead of being read through, so it also differs from an element whose fields
        // are empty.
        lines << (link ? link->tagName + QLatin1Char(' ') + link->protocol + QLatin1Char(' ') + link->href
                       : QStringLiteral("<missing link>"));
    }
    for (int i = 0; i < document.images.length(); ++i) {
        const HtmlElement* image = document.images.item(i);
        // The fallback is added only when there is one: a picture alone gives "img A", one with an
        // address behind it "img A else B". A fallback found by one reader and not by the other
        // therefore shows up as a difference.
        lines << (image ? QStringLiteral("img ") + image->src +
                              (image->fallback.isEmpty() ? QString()
                                                         : QStringLiteral(" else ") + image->fallback)
                        : QStringLiteral("<missing image>"));
    }
    return lines;
}

} // namespace

// The cases hold no expected values: the tree built from the same page is the measure, and the two
// descriptions must be equal. Keep a new page small, because ParseHtmlDocument itself turns to the
// scan above its size limit and the scan would then be compared with itself.
TEST(HtmlScan, GivesTheDocumentOfTheTree)
{
    // The page is a QByteArray and not a C string because one case puts a NUL byte inside an href.
    // A const char* would end there, and the rest of that page would never reach either reader.
    const struct {
        const char* label;
        QByteArray page;
    } cases[] = {
        {"attribute forms",
         "<a href=\"dq.html\">1</a><a href='sq.html'>2</a><a href=uq.html>3</a><A HREF=\"upper.html\">4</A>"
         "<a href = \"spaced.html\">5</a><a class=x href=\"second.html\" href=\"third.html\">6</a>"
         "<a href>no value</a><a href=>empty value</a><a href=\"slash.html\"/>7</a>"
         "<img/src=\"slashed.png\"><a =href=\"eq.html\" href=\"after-eq.html\">8</a>"
         "<a data-x=\"y>z\" href=\"gt-in-value.html\">9</a><a href=a'b\"c.html>10</a>"
         "<img src=\"a b.png\" src=\"ignored.png\"><img alt=\"none\"><img src=\"\"><a name=n>x</a>"},
        {"character references",
         "<a href=\"?a=1&amp;b=2\">1</a><a href=\"?a=1&b=2\">2</a><a href=\"&#65;&#x42;&#x43\">3</a>"
         "<a href=\"?x=1&copy=2\">4</a><a href=\"&copy;&notin;&notit;&amp\">5</a><a "
         "href=\"&lt;&gt;&quot;\">6</a>"
         "<a href=\"&#0;&#x80;&#x110000;&#xD800;\">7</a><a href=&amp;unquoted&lt;>8</a>"
         "<a href='&apos;&quot;'>9</a><img src=\"p&amp;q.png\"><a href=\"line\r\nend\rs\">10</a>"
         "<a href=\"nul" +
             QByteArray(1, '\0') + "x\">11</a>"},
        {"references without their semicolon",
         "<a href=\"?a&copyx\">1</a><a href=\"?a&copy=\">2</a><a href=\"?a&copy2\">3</a><a "
         "href=\"?a&copy-\">4</a>"
         "<a href=\"?a&not\">5</a><a href=\"?a&amp=1\">6</a><a href=\"?a&ampx\">7</a><a "
         "href=\"?a=1&b=2\">8</a>"
         "<a href=\"?a&frac12x\">9</a><a href=\"?a&AMP\">10</a><a href=\"?a&Amp\">11</a><a "
         "href=\"?a&lt=\">12</a>"
         "<a href=\"?a&gt\">13</a><a href=\"?a&\">14</a><a href=\"?a& b\">15</a><a href=\"?a&#\">16</a>"
         "<a href=\"?a&zz;\">17</a><a href=\"?a&hellip;\">18</a><a href=\"?a&id=1&page=2&sort=name\">19</a>"
         "<a href=\"?a&notin\">20</a><a href=\"?a&nbsp\">21</a><a href=?a&para&x=1>22</a>"},
        {"comments and declarations",
         "<!DOCTYPE html><!-- <a href=\"c1.html\"> --><a href=\"after1.html\">1</a>"
         "<!--> <a href=\"after-empty.html\">2</a><!---> <a href=\"after-dash.html\">3</a>"
         "<!-- x --!><a href=\"after-bang.html\">4</a><?xml version=\"1.0\"?><a href=\"after-pi.html\">5</a>"
         "</ a href=\"bogus.html\"><a href=\"after-bogus.html\">6</a></><a "
         "href=\"after-empty-end.html\">7</a>"
         "<!-- a -- b --><a href=\"after-dashes.html\">8</a>< a href=\"text.html\"><a "
         "href=\"last.html\">9</a>"
         "<!-- never closed <a href=\"lost.html\">"},
        {"raw text elements",
         "<script>var s = '<a href=\"s.html\">';</script ><a href=\"1.html\">1</a>"
         "<style>a[href=\"<a href='st.html'>\"]{}</STYLE><a href=\"2.html\">2</a>"
         "<textarea><a href=\"ta.html\"></textarea><xmp><a href=\"x.html\"></xmp>"
         "<iframe><a href=\"if.html\"></iframe><noembed><img src=\"ne.png\"></noembed>"
         "<noframes><a href=\"nf.html\"></noframes><script></scriptx><a href=\"in.html\"></script>"
         "<a href=\"3.html\">3</a><noscript><img src=\"ns.png\"></noscript>"},
        {"titles",
         "<body><title> First &amp; \n  best </title><title>Second</title><a href=\"a.html\">a</a>"},
        {"title with a script-like text", "<title>a <b> </title <a href=\"in-title.html\"> x</title>"},
        {"title never closed", "<title>Open <a href=\"t.html\">"},
        {"title in svg and in a template",
         "<svg><title>svg title</title></svg><template><title>hidden</title></template><title>Real</title>"},
        {"templates",
         "<template><a href=\"t1.html\"></a><template><img src=\"t2.png\"></template>"
         "<a href=\"t3.html\"></a><base href=\"http://other/\"></template><a href=\"out.html\"></a>"
         "</template><a href=\"stray-end.html\">"},
        {"svg and math",
         "<svg><a href=\"svg-a.html\"><image href=\"svg-image.png\"/></a></svg><a href=\"1.html\">1</a>"
         "<svg><foreignObject><a href=\"island.html\">i</a></foreignObject><a href=\"svg2.html\"></a></svg>"
         "<svg/><a href=\"after-self-closed.html\">2</a><svg><g><p><a href=\"broke-out.html\">3</a></g>"
         "<math><mi><a href=\"mi.html\">4</a></mi><a href=\"math-a.html\"></a></math>"
         "<svg><img src=\"breakout.png\"><a href=\"html-again.html\"></a>"
         "<svg><font color=red><a href=\"font-out.html\"></a></font>"
         "<svg><font><a href=\"font-in.html\"></a></font></svg>"
         "<svg><![CDATA[<a href=\"cdata.html\">]]></svg><a href=\"after-cdata.html\">"
         "<svg><SVG><a href=\"nested.html\"></a></SVG><a href=\"still-svg.html\"></a></svg><a "
         "href=\"out.html\">"},
        {"select",
         "<select><a href=\"s.html\">s</a><img src=\"s.png\"><option>o<script>'<a href=\"sc.html\">'</script>"
         "</select><a href=\"after.html\">a</a><select><input><a href=\"after-input.html\">b</a>"
         "<select><select><a href=\"after-double.html\">c</a><select><textarea><a "
         "href=\"in-ta.html\"></textarea>"
         "<a href=\"after-ta.html\">"},
        {"image is img", "<image src=\"image.png\"><IMG SRC=\"upper.png\">"},
        {"an img's largest srcset candidate",
         "<img src=\"s.jpg\" srcset=\"s.jpg 1x, l&amp;2.jpg 2x\"><img src=\"only.jpg\">"
         "<img src=\"d.jpg\" srcset=\"data:image/png;base64,xx 2x\"><IMG SRC=\"u.jpg\" SRCSET=\"/u-big.webp "
         "900w, u-small.jpg 300w\"><img srcset=\"no-src.jpg\"><img src=\"e.jpg\" srcset=\"\">"
         "<image src=\"i.jpg\" srcset=\"i-2.jpg 2x\">"},
        {"pictures shown without an img",
         "<div style=\"background-image: url('bg&amp;1.jpg')\"><picture><source srcset=\"s.jpg 1x, l.jpg "
         "2x\">"
         "<img src=\"fallback.jpg\"></picture><source srcset=\"stray.jpg\">"
         "<svg style=\"background:url(svg-bg.png)\"><image xlink:href=\"svg-x.png\"/><g><image "
         "href=\"g.png\">"
         "</image></g></svg><template><p style=\"background:url(t.png)\"></p></template>"
         "<image style=\"background:url(html-image.png)\" src=\"i.png\">"},
        {"bases", "<base target=x><template><base href=\"http://t/\"></template><base href=\"/b1/\"><base "
                  "href=\"/b2/\">"
                  "<a href=\"x.html\">x</a><img src=\"y.png\">"},
        {"script base", "<base href=\"javascript:alert(1)\"><a href=\"x.html\">x</a>"},
        {"areas and schemes",
         "<map><area href=\"m.html\"><area nohref></map><a href=\"javascript:go('p.html')\">j</a>"
         "<a href=\"MAILTO:me@x\">m</a><a href=\"http://[bad/\">b</a><a href=\"//other.test/p\">o</a>"
         "<a href=\"HTTP://UP.TEST:80/X\">u</a><a href=\"  spaced.html  \">s</a><a href=\"#frag\">f</a>"},
        {"tables",
         "<table><a href=\"fostered.html\">f</a><tr><td><a href=\"cell.html\">c</a></td></tr></table>"},
        {"plaintext", "<a href=\"before.html\">b</a><plaintext><a href=\"text.html\">t</a></plaintext>"},
        {"page ends in a tag", "<a href=\"whole.html\">w</a><a href=\"cut.html"},
        {"page ends in a name", "<a href=\"whole.html\">w</a><img src=x.png alt"},
        {"non-ASCII", "<title>Caf\xc3\xa9</title><a href=\"/\xc3\xa4/\xe2\x82\xac.html\">a</a>"},
    };
    // A difference is reported with EXPECT, so one failing case does not keep the later ones from
    // running. The label in the trace tells which page it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The address has both a directory and a file name, so the kinds of reference resolve
        // differently: "x.html" lands in /dir/, "/x.html" at the root, and "#frag" on page.html
        // itself.
        const QString address = QStringLiteral("http://h.test/dir/page.html");
        EXPECT_EQ(Described(ScanHtmlDocument(c.page, address)),
                  Described(ParseHtmlDocument(c.page, address)));
    }
}

// The tree repeats an a element closed inside a block or left open at a
// paragraph's end (the parser opens it again after); the scan gives each
// element once, as written.
TEST(HtmlScan, GivesEachLinkOnceWhereTheTreeRepeatsIt)
{
    // In the first part the end tag of the a comes while the div inside it is still open, so the
    // parser splits the link around the div's edge. In the second the p ends with its a still
    // open, and the text "y" after it makes the parser open that a again. Without the "y" there
    // would be no second p.html.
    const QByteArray page = "<a href=\"wrap.html\"><div>block</a></div><p><a href=\"p.html\">x</p>y";
    const QString address = QStringLiteral("http://h.test/");
    // The tree's four links are pinned down first. They show that this page really makes the
    // parser repeat its links; otherwise the shorter list of the scan below would prove nothing.
    EXPECT_EQ(Described(ParseHtmlDocument(page, address)),
              (QStringList{"title ", "at http://h.test/", "a http: http://h.test/wrap.html",
                           "a http: http://h.test/wrap.html", "a http: http://h.test/p.html",
                           "a http: http://h.test/p.html"}));
    // Two a start tags stand in the page, so the scan gives two links, in the order in which they
    // are written.
    EXPECT_EQ(Described(ScanHtmlDocument(page, address)),
              (QStringList{"title ", "at http://h.test/", "a http: http://h.test/wrap.html",
                           "a http: http://h.test/p.html"}));
}

// Pages up to the limit (in UTF-8 bytes) are built into a tree, larger
// ones scanned; both read the page in its own charset.
TEST(HtmlScan, PagesOverTheTreeLimitAreScanned)
{
    // The first link is one the tree repeats: it tells the two apart.
    QByteArray page = "<html><head><title>Caf\xe9</title></head><body>"
                      "<a href=\"/wrap.html\"><div>block</a></div>";
    // With wrap.html in front, the page has 1001 links as written. The tree counts wrap.html twice
    // and has 1002.
    for (int i = 0; i < 1000; ++i)
        page += "<a href=\"/l/" + QByteArray::number(i) + ".html\">" + QByteArray::number(i) + "</a>\n";
    // The only picture stands behind all the links, so finding it shows that the reading went on
    // to the end of the page.
    page += "<img src=\"/last.png\"></body></html>";
    const QString address = QStringLiteral("http://h.test/");
    const QByteArray latin1 = "text/html; charset=iso-8859-1";
    // The limit is measured on the text after conversion to UTF-8, not on the bytes received. The
    // byte E9 becomes C3 A9 there and the rest of the page is ASCII, hence the size plus one.
    const qsizetype utf8Size = page.size() + 1; // the one e acute takes two bytes
    // A limit equal to the page's size still builds the tree, and one byte less switches to the
    // scan. These two calls hold the exact edge, so a comparison changed from "over" to "at" the
    // limit fails here.
    const HtmlDocument tree = ParseHtmlDocument(page, address, latin1, DefaultMaxNesting, utf8Size);
    const HtmlDocument scanned = ParseHtmlDocument(page, address, latin1, DefaultMaxNesting, utf8Size - 1);
    // The count tells which way was taken: 2 + 1000 links from the tree, 1 + 1000 from the scan.
    EXPECT_EQ(tree.links.length(), 1002);
    EXPECT_EQ(scanned.links.length(), 1001);
    // Apart from the repeated link both documents must agree, so the same checks run on each.
    for (const HtmlDocument* document : {&tree, &scanned}) {
        // The title comes out right only if the charset given in the content type was used, since
        // a lone E9 is not valid UTF-8.
        EXPECT_EQ(document->title, QString::fromUtf8("Caf\xc3\xa9"));
        // The items are read through their pointers below, and item() answers null outside the
        // list. The fatal check ends the test before that can happen.
        ASSERT_GE(document->links.length(), 1001);
        EXPECT_EQ(document->links.item(0)->href, QStringLiteral("http://h.test/wrap.html"));
        // The last link is found from the length because its index differs: 1001 in the tree, 1000
        // in the scan.
        EXPECT_EQ(document->links.item(document->links.length() - 1)->href,
                  QStringLiteral("http://h.test/l/999.html"));
        ASSERT_EQ(document->images.length(), 1);
        EXPECT_EQ(document->images.item(0)->src, QStringLiteral("http://h.test/last.png"));
    }
    // A negative limit builds every page's tree.
    EXPECT_EQ(ParseHtmlDocument(page, address, latin1, DefaultMaxNesting, -1).links.length(), 1002);
}

// Addresses a page names many times over are resolved once and their text
// shared by every element that names them.
TEST(HtmlScan, RepeatedAddressesShareOneText)
{
    // The same two addresses are written a hundred times, so there is one text to share among the
    // links and another among the pictures.
    QByteArray page;
    for (int i = 0; i < 100; ++i)
        page += "<a href=\"/same.html\">same</a><img src=\"/same.png\">";
    // Sharing is asked of both readers, each starting from the same page and address.
    for (const HtmlDocument& document : {ParseHtmlDocument(page, QStringLiteral("http://h.test/")),
                                         ScanHtmlDocument(page, QStringLiteral("http://h.test/"))}) {
        // Both lengths are checked fatally because items 0 and 99 are read without a null check
        // below.
        ASSERT_EQ(document.links.length(), 100);
        ASSERT_EQ(document.images.length(), 100);
        EXPECT_EQ(document.links.item(0)->href, QStringLiteral("http://h.test/same.html"));
        // isSharedWith compares the storage and not the characters: two equal strings that were
        // built separately give false. Comparing the last element with the first shows that the
        // sharing lasts over the whole page.
        EXPECT_TRUE(document.links.item(99)->href.isSharedWith(document.links.item(0)->href));
        EXPECT_TRUE(document.images.item(99)->src.isSharedWith(document.images.item(0)->src));
    }
}

// Plain paths are resolved without parsing them; what they give is what the
// full resolution gives.
TEST(HtmlScan, PlainPathsResolveAsEveryOtherAddress)
{
    // The bases differ in the parts a shortcut could get wrong: a query and a fragment to drop, a
    // port or a user to keep, no path at all, upper-case scheme and host, and schemes other than
    // http.
    const char* const bases[] = {"http://h.test/dir/page.html?q=1#f",
                                 "https://h.test:8443/a/b/",
                                 "http://h.test",
                                 "http://u:p@h.test/x/y",
                                 "HTTP://H.TEST/Up/",
                                 "ftp://h.test/dir/f",
                                 "file:///tmp/x.html"};
    // Plain paths stand beside ones that only look plain. "a/./b" and ".." hold dot segments,
    // while "...", "a/..b" and "a/.b" are ordinary names. "//other.test/x" names another host, and
    // the "a" in "a:b?x" reads as a scheme. A new entry must hold no double quote, which would end
    // the attribute, and no character reference, which the scan would decode and the expected side
    // would not.
    const char* const references[] = {"p.html",
                                      "/abs/p.html",
                                      "a//b",
                                      "a/./b",
                                      "..",
                                      "...",
                                      ".../x",
                                      "a.",
                                      "~user/",
                                      "-x_y.z",
                                      "UPPER/Case.HTML",
                                      "/",
                                      "x/",
                                      "a/..b",
                                      "a/.b",
                                      "./x",
                                      "../x",
                                      "a/..",
                                      "/.",
                                      "//other.test/x",
                                      "a%20b",
                                      "a b",
                                      "q?x=1",
                                      "#f",
                                      "q?a=1&b=2",
                                      "q?a='x'",
                                      "q?a=%41",
                                      "p/q?x=a/b?c",
                                      "q?",
                                      "?x=1",
                                      "q?a b",
                                      "q?a<b>",
                                      "q?a=`x`",
                                      "q?a={x}|y",
                                      "q?a=1#f",
                                      "./q?x",
                                      "a:b?x",
                                      "/p?x=(1)*2+3;y:z@w!$,"};
    // Each base gets a page of its own, since one page has one address to resolve against.
    for (const char* base : bases) {
        QByteArray page;
        // Each reference is written once as a link and once as a picture, so item i of either list
        // belongs to references[i].
        for (const char* reference : references)
            page += QByteArray("<a href=\"") + reference + "\">x</a><img src=\"" + reference + "\">";
        const QString address = QString::fromUtf8(base);
        // The scan is called directly, so the size of the page has no say in which reader is
        // tested.
        const HtmlDocument document = ScanHtmlDocument(page, address);
        // An element lost or added would shift the index against the references, so a wrong count
        // ends the test before the pairs are compared.
        ASSERT_EQ(document.links.length(), int(std::size(references)));
        ASSERT_EQ(document.images.length(), int(std::size(references)));
        for (int i = 0; i < document.links.length(); ++i) {
            SCOPED_TRACE(std::string(base) + " + " + references[i]);
            bool resolved = false;
            // The expected address comes from the general resolution, with the page's address
            // normalized first. The flag starts as false and is handed over to learn whether the
            // reference gave a usable address.
            const QString expected =
                ResolveAddress(NormalizeAddress(address), QString::fromUtf8(references[i]), &resolved);
            // The text is compared for unresolved references too: the href must then be whatever
            // ResolveAddress gave back for them.
            EXPECT_EQ(document.links.item(i)->href, expected);
            // An address that could not be resolved has the bare ":" as its protocol; otherwise
            // the protocol is read from the resolved address.
            EXPECT_EQ(document.links.item(i)->protocol,
                      resolved ? ProtocolOf(expected) : QStringLiteral(":"));
            EXPECT_EQ(document.images.item(i)->src, expected);
        }
    }
}
