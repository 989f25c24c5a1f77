// The static document snapshot: what a browser without scripts shows of a page.
#include "app/crawl/browser/HtmlSnapshot.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace crawl;

namespace {

// One link as a test expects it, in UTF-8. The protocol includes its colon, as in "http:", and is
// a bare ":" for an address that cannot be parsed.
struct ExpectedLink {
    const char* tag;
    const char* href;
    const char* protocol;
};

// Compares the whole list in order, so a link too many fails as surely as one missing. The fatal
// checks leave only this function; the calling test goes on with its next statement.
void ExpectLinks(const HtmlDocument& document, const std::vector<ExpectedLink>& expected)
{
    // The loop runs over the document's length and indexes the expected list with it, so the two
    // must be equal before it starts.
    ASSERT_EQ(document.links.length(), int(expected.size()));
    for (int i = 0; i < document.links.length(); ++i) {
        SCOPED_TRACE(i);
        const HtmlElement* link = document.links.item(i);
        // item() may answer null for a place inside the list as well, and the checks below read
        // through the pointer.
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->kind, HtmlElement::Kind::Link);
        EXPECT_EQ(link->tagName, QString::fromUtf8(expected[i].tag));
        EXPECT_EQ(link->href, QString::fromUtf8(expected[i].href));
        EXPECT_EQ(link->protocol, QString::fromUtf8(expected[i].protocol));
    }
}

// A missing or foreign element becomes "<other>" instead of being skipped, so the positions and
// the length still match those of the collection.
QStringList Sources(const HtmlDocument& document)
{
    QStringList sources;
    for (int i = 0; i < document.images.length(); ++i) {
        const HtmlElement* image = document.images.item(i);
        sources << (image && image->kind == HtmlElement::Kind::Image ? image->src
                                                                     : QStringLiteral("<other>"));
    }
    return sources;
}

} // namespace

// Three links must not appear: the a without an href, the one inside svg and the one in the
// template. The noscript picture must, because without scripts its contents are ordinary elements.
TEST(HtmlSnapshot, LinksAndPicturesInDocumentOrder)
{
    // The raw string needs its own delimiter, because the page contains a parenthesis followed by
    // a quote in the javascript link, which would end a plain one. The space in "a b.jpg" has to
    // become %20, while the %20 already written in the other picture must not be encoded a second
    // time.
    const QByteArray page = R"HTML(<!DOCTYPE html>
<html><head><title>
   Gallery   of
 things </title><title>second</title></head>
<body>
<a href="http://127.0.0.1:8080/abs.html">abs</a>
<a href="rel/page.html"><img src="thumbs/a b.jpg"></a>
<a name="anchor-without-address">x</a>
<a href="#top">top</a>
<a href="javascript:go('sub/x.html')">script</a>
<A HREF="mailto:me@example.com">mail</A>
<a href="HTTP://EXAMPLE.COM/Up.html">upper</a>
<map><area href="map/area.html" shape="rect" coords="0,0,1,1"></map>
<a href="http://[bad/x">no address</a>
<img src="/pics/pic%20one.jpg"><img><img src="">
<svg><a href="svg.html"><text>svg link</text></a></svg>
<template><a href="hidden.html"></a><img src="hidden.jpg"></template>
<noscript><img src="ns.gif"></noscript>
</body></html>)HTML";
    const HtmlDocument document =
        ParseHtmlDocument(page, QStringLiteral("http://127.0.0.1:8080/dir/index.html"));
    // Runs of white space, line breaks included, shrink to one space and the ends are trimmed. The
    // second title element is ignored.
    EXPECT_EQ(document.title, QStringLiteral("Gallery of things"));
    EXPECT_EQ(document.location, QStringLiteral("http://127.0.0.1:8080/dir/index.html"));
    EXPECT_EQ(document.URL(), document.location);
    ExpectLinks(document, {
                              {"a", "http://127.0.0.1:8080/abs.html", "http:"},
                              {"a", "http://127.0.0.1:8080/dir/rel/page.html", "http:"},
                              {"a", "http://127.0.0.1:8080/dir/index.html#top", "http:"},
                              {"a", "javascript:go('sub/x.html')", "javascript:"},
                              {"a", "mailto:me@example.com", "mailto:"},
                              {"a", "http://example.com/Up.html", "http:"},
                              {"area", "http://127.0.0.1:8080/dir/map/area.html", "http:"},
                              {"a", "http://[bad/x", ":"},
                          });
    // A picture without src has an empty address; an empty src is the page itself.
    EXPECT_EQ(
        Sources(document),
        QStringList({"http://127.0.0.1:8080/dir/thumbs/a%20b.jpg", "http://127.0.0.1:8080/pics/pic%20one.jpg",
                     "", "http://127.0.0.1:8080/dir/index.html", "http://127.0.0.1:8080/dir/ns.gif"}));
}

// A base without an href does not count as the first one, and a javascript: base leaves the page's
// own address in force.
TEST(HtmlSnapshot, TheFirstBaseElementDecides)
{
    // A relative base is itself resolved against the page: "../assets/" seen from /dir/i.html
    // gives /assets/, and the link "x/p.html" then becomes /assets/x/p.html.
    const struct {
        const char* label;
        const char* head;
        const char* expectedLink;
    } cases[] = {
        {"absolute base", R"(<base href="http://127.0.0.1:9000/assets/">)",
         "http://127.0.0.1:9000/assets/x/p.html"},
        {"relative base", R"(<base href="../assets/">)", "http://127.0.0.1:8080/assets/x/p.html"},
        {"first of two", R"(<base href="/one/"><base href="/two/">)", "http://127.0.0.1:8080/one/x/p.html"},
        {"target-only base is skipped", R"(<base target="_blank"><base href="/two/">)",
         "http://127.0.0.1:8080/two/x/p.html"},
        {"no base", "", "http://127.0.0.1:8080/dir/x/p.html"},
        {"script base ignored", R"X(<base href="javascript:void(0)">)X",
         "http://127.0.0.1:8080/dir/x/p.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The base element stands before the link and the picture, which both use the same
        // relative path, so one expected address serves for the two.
        const QByteArray page = QByteArray("<html><head>") + c.head +
                                "</head><body><a href=\"x/p.html\">p</a><img src=\"x/p.png\"></body></html>";
        const HtmlDocument document =
            ParseHtmlDocument(page, QStringLiteral("http://127.0.0.1:8080/dir/i.html"));
        // Item 0 is read through its pointer next, so the test stops here if the link was not
        // found.
        ASSERT_EQ(document.links.length(), 1);
        EXPECT_EQ(document.links.item(0)->href, QString::fromUtf8(c.expectedLink));
        // The picture's address is derived from the link's by changing the ending. This works as
        // long as ".html" occurs in an expected link only at its end, which a new case has to
        // keep.
        QString picture = QString::fromUtf8(c.expectedLink);
        picture.replace(QStringLiteral(".html"), QStringLiteral(".png"));
        EXPECT_EQ(document.images.item(0)->src, picture);
        // A base never changes the document's own address.
        EXPECT_EQ(document.location, QStringLiteral("http://127.0.0.1:8080/dir/i.html"));
    }
}

// The five bodies spell the same title in different bytes, so a single expected text serves them
// all, and a wrong choice of charset shows as a wrong last letter.
TEST(HtmlSnapshot, TextIsDecodedByItsCharset)
{
    // The cases fix which sign of the charset wins. A byte-order mark beats the header, the meta
    // element is used when the header names none, and unlabelled text is UTF-8 unless its bytes
    // are invalid as such. In a new body, no hex digit may follow directly after an escape like
    // \xe9, or it becomes part of the escape.
    const struct {
        const char* label;
        QByteArray body;
        QByteArray contentType;
    } cases[] = {
        {"UTF-8 unlabelled", "<title>Caf\xc3\xa9</title>", "text/html"},
        {"Latin-1 by header", "<title>Caf\xe9</title>", "text/html; charset=ISO-8859-1"},
        {"windows-1252 by meta", "<meta charset=\"windows-1252\"><title>Caf\xe9</title>", "text/html"},
        {"invalid UTF-8 unlabelled", "<title>Caf\xe9</title>", ""},
        {"UTF-8 with a byte-order mark", "\xef\xbb\xbf<title>Caf\xc3\xa9</title>",
         "text/html; charset=windows-1252"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty content type stands for a page that came without any label.
        EXPECT_EQ(ParseHtmlDocument(c.body, QStringLiteral("http://h/"), c.contentType).title,
                  QString::fromUtf8("Caf\xc3\xa9"));
    }
}

// The spans are never closed, so the parser has to close all of them at the end of the page, and
// the picture and the link lie inside the whole stack.
TEST(HtmlSnapshot, DeeplyNestedPagesAreWalkedWithoutRecursion)
{
    QByteArray page = "<html><body>";
    for (int i = 0; i < 4000; ++i)
        page += "<span>";
    page += "<img src=\"deep.png\"><a href=\"deep.html\">d</a>";
    // The bound on nesting is left at its default here; other tests pass their own.
    const HtmlDocument document = ParseHtmlDocument(page, QStringLiteral("http://h/"));
    ASSERT_EQ(document.images.length(), 1);
    EXPECT_EQ(document.images.item(0)->src, QStringLiteral("http://h/deep.png"));
    ASSERT_EQ(document.links.length(), 1);
}

// There are two ways to get null: a place that was appended as missing, and an index outside the
// list. A caller therefore needs the null check even for an index below length().
TEST(HtmlSnapshot, CollectionsAnswerNullForMissingItems)
{
    ElementCollection collection;
    collection.Append(HtmlElement::Image(QStringLiteral("http://h/a.png")));
    // The missing element takes up a place, so the length is 3 and the element after it keeps
    // index 2.
    collection.AppendMissing();
    // An element of another kind is present and not null, so code that wants a picture has to look
    // at the kind as well as the pointer.
    collection.Append(HtmlElement::OtherKind(QStringLiteral("input")));
    EXPECT_EQ(collection.length(), 3);
    ASSERT_NE(collection.item(0), nullptr);
    EXPECT_EQ(collection.item(0)->kind, HtmlElement::Kind::Image);
    EXPECT_EQ(collection.item(1), nullptr);
    ASSERT_NE(collection.item(2), nullptr);
    EXPECT_EQ(collection.item(2)->kind, HtmlElement::Kind::Other);
    // A negative index and one equal to the length are answered with null, not treated as an
    // error.
    EXPECT_EQ(collection.item(-1), nullptr);
    EXPECT_EQ(collection.item(3), nullptr);
    // A document made without a page has empty collections, ready to be asked for their length.
    EXPECT_EQ(HtmlDocument().images.length(), 0);
}

// Nesting past the bound is flattened in one pass: an element that would
// open deeper is closed where it opens and its own end tag left out, so the
// page keeps every element, only no deeper than the bound.
TEST(HtmlNesting, ElementsDeeperThanTheBoundAreClosedWhereTheyOpen)
{
    // With a bound of 3, the fourth div in "one level too deep" is closed at once, its text moves
    // into the third, and one of the four end tags is dropped. In the link case the a is the
    // fourth level, so the picture ends up beside the link instead of inside it, but both stay and
    // keep their order.
    const struct {
        const char* label;
        const char* page;
        // The cases without a flattened form guard against counting too much. Each li closes the
        // one before it, so five of them in a ul stay at depth 2 and not 6. The end tag of a div
        // closes the span left open inside it as well, so the three divs after it just fit.
        const char* flattened; // nullptr: the page stays as it is
    } cases[] = {
        {"within the bound", "<div><div><div>x</div></div></div>", nullptr},
        {"one level too deep", "<div><div><div><div>x</div></div></div></div>",
         "<div><div><div><div></div>x</div></div></div>"},
        {"links and pictures deep down stay",
         "<b><i><u><a href=\"a.html\"><img src=\"p.gif\"></a></u></i></b>",
         "<b><i><u><a href=\"a.html\"></a><img src=\"p.gif\"></u></i></b>"},
        {"void elements and siblings add no depth",
         "<ul><li><br><img src=\"1\"></li><li>b</li><li>c</li></ul>", nullptr},
        {"items without end tags are siblings", "<ul><li>a<li>b<li>c<li>d<li>e</ul>", nullptr},
        {"a '>' in a quoted value is no end of the tag",
         "<div title=\"a>b\"><div><div><div data-x='<div>'>x</div></div></div></div>",
         "<div title=\"a>b\"><div><div><div data-x='<div>'></div>x</div></div></div>"},
        {"comments, scripts and text are not tags",
         "<div><!-- <div><div><div> --><script>'<div><div><div>'</script><p>a < b</p></div>", nullptr},
        {"a script ends only at its own end tag",
         "<script>'</scripts><div><div><div><div>'</SCRIPT ><div><div><div>x</div></div></div>", nullptr},
        {"end tags close what is open above them", "<div><span></div><div><div><div>x</div></div></div>",
         nullptr},
        {"upper-case tags count alike", "<DIV><Div><div><div>x</DIV></div></div></div>",
         "<DIV><Div><div><div></div>x</div></div></div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray out;
        // The bound is given as 3 to keep the pages short; it is the deepest level that is still
        // left alone.
        const bool changed = LimitNesting(c.page, 3, out);
        EXPECT_EQ(changed, c.flattened != nullptr);
        // The output is looked at only when a change was reported. For an unchanged page this test
        // promises nothing about what it holds.
        if (changed) {
            EXPECT_EQ(out, QByteArray(c.flattened));
        }
    }
}

// A page nested far deeper than the bound keeps its title, links and
// pictures in document order, however deep they stood.
TEST(HtmlSnapshot, DeeplyNestedPagesKeepTheirLinksAndPictures)
{
    // The middle link stands inside some 10000 open elements and the bottom one inside 20000, far
    // beyond the smaller bound tried below.
    const int depth = 20000;
    QByteArray page = "<html><head><title>Deep</title></head><body><a href=\"top.html\">top</a>";
    for (int i = 0; i < depth; ++i) {
        // Two kinds of element take turns, div at the odd steps and span at the even ones, so the
        // end tags have to be matched by name and not merely counted.
        page += i % 2 ? "<div>" : "<span>";
        if (i == depth / 2)
            page += "<a href=\"middle.html\"><img src=\"middle.gif\"></a>";
    }
    page += "<a href=\"bottom.html\">bottom</a>";
    // The condition tests i and then lowers it, so the body sees 19999 down to 0. The innermost
    // element is closed first, and the odd-even rule gives each end tag the name of its start tag.
    for (int i = depth; i-- > 0;)
        page += i % 2 ? "</div>" : "</span>";
    // This link and picture follow the end tags of the deep part. They would go missing if
    // dropping surplus end tags upset the rest of the page.
    page += "<a href=\"after.html\">after</a><img src=\"after.gif\"></body></html>";

    // The result must not depend on the bound: it changes how deep the elements stand, not which
    // ones are there or their order.
    for (const int bound : {DefaultMaxNesting, 64}) {
        SCOPED_TRACE(bound);
        // The empty content type is passed only to reach the bound behind it; the page is plain
        // ASCII.
        const HtmlDocument document =
            ParseHtmlDocument(page, QStringLiteral("http://h/d/"), QByteArray(), bound);
        EXPECT_EQ(document.title, QStringLiteral("Deep"));
        // The list holds each of the four links once, although the flattening closes the middle
        // one before its picture.
        ExpectLinks(document, {{"a", "http://h/d/top.html", "http:"},
                               {"a", "http://h/d/middle.html", "http:"},
                               {"a", "http://h/d/bottom.html", "http:"},
                               {"a", "http://h/d/after.html", "http:"}});
        EXPECT_EQ(Sources(document), (QStringList{QStringLiteral("http://h/d/middle.gif"),
                                                  QStringLiteral("http://h/d/after.gif")}));
    }
}

// Galleries that load their pictures late put a placeholder in src and the
// real address in a lazy attribute: the real address is the picture.
TEST(HtmlSnapshot, LazyPicturesAreTakenUnderTheirRealAddress)
{
    // The cases fix an order of choice. A src that is missing, empty, a data: address, 1x1 by its
    // size or blank by its name gives way to a lazy attribute or the srcset. A real src gives way
    // only to its srcset's largest candidate and not to a lazy attribute. With nothing better to
    // be had, the src stays even if it is a placeholder.
    struct Case {
        const char* label;
        const char* img;
        // The addresses show the resolution too: "big/a.jpg" lands below /g/, while "/c.jpg" lands
        // at the root.
        const char* expected; // resolved against http://127.0.0.1/g/page.html
    } cases[] = {
        {"data: placeholder, data-src",
         R"(<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" data-src="big/a.jpg">)",
         "http://127.0.0.1/g/big/a.jpg"},
        {"1x1 by its size, data-original",
         R"(<img src="/x/p.gif" width="1" height="1" data-original="b.jpg">)", "http://127.0.0.1/g/b.jpg"},
        {"blank picture by name, data-lazy-src", R"(<img src="/img/blank.gif" data-lazy-src="/c.jpg">)",
         "http://127.0.0.1/c.jpg"},
        {"1x1 by name", R"(<img src="/img/1x1.png" data-src="d.jpg">)", "http://127.0.0.1/g/d.jpg"},
        {"no src at all", R"(<img data-src="e.jpg">)", "http://127.0.0.1/g/e.jpg"},
        {"empty src", R"(<img src="" data-src="f.jpg">)", "http://127.0.0.1/g/f.jpg"},
        {"the first lazy attribute wins", R"(<img src="data:," data-src="1.jpg" data-original="2.jpg">)",
         "http://127.0.0.1/g/1.jpg"},
        {"an empty data-src gives way", R"(<img src="data:," data-src=" " data-original="2.jpg">)",
         "http://127.0.0.1/g/2.jpg"},
        {"srcset: the widest", R"(<img src="data:," srcset="s.jpg 320w, l.jpg 1024w, m.jpg 640w">)",
         "http://127.0.0.1/g/l.jpg"},
        {"srcset: the densest", R"(<img src="/spacer.gif" srcset="one.jpg, three.jpg 3x,two.jpg 2x">)",
         "http://127.0.0.1/g/three.jpg"},
        {"srcset without src", R"(<img srcset="/only.jpg 2x">)", "http://127.0.0.1/only.jpg"},
        {"a real src gives way to its srcset's largest",
         R"(<img src="thumb.jpg" data-src="full.jpg" srcset="full.jpg 2000w">)",
         "http://127.0.0.1/g/full.jpg"},
        {"a real src, the widest candidate with its own name",
         R"(<img src="small.jpg" srcset="small.jpg 400w, /big/large.webp 1600w, mid.jpg 800w">)",
         "http://127.0.0.1/big/large.webp"},
        {"a real src, the densest candidate", R"(<img src="a.jpg" srcset="a.jpg 1x, a@2x.jpg 2x">)",
         "http://127.0.0.1/g/a@2x.jpg"},
        {"a real src with only a data: candidate stays",
         R"(<img src="a.jpg" srcset="data:image/png;base64,xx 2x">)", "http://127.0.0.1/g/a.jpg"},
        {"a real src with an empty srcset stays", R"(<img src="a.jpg" srcset=" ">)",
         "http://127.0.0.1/g/a.jpg"},
        {"a real src stays before a lazy attribute", R"(<img src="thumb.jpg" data-src="full.jpg">)",
         "http://127.0.0.1/g/thumb.jpg"},
        {"a data: lazy address is no address", R"(<img src="data:," data-src="data:image/png,xx">)",
         "data:,"},
        {"no lazy attribute", R"(<img src="/img/blank.gif">)", "http://127.0.0.1/img/blank.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The body is never closed; the parser completes the page, which keeps each case down to
        // its one img.
        const HtmlDocument document =
            ParseHtmlDocument(QByteArray("<body>") + c.img, QStringLiteral("http://127.0.0.1/g/page.html"));
        // The list must have exactly one entry, so an img may not give both its placeholder and
        // its real address.
        EXPECT_EQ(Sources(document), QStringList{QString::fromUtf8(c.expected)});
    }
}

// An img whose srcset's largest candidate is taken over its real src keeps
// that src behind it, to be fetched when the candidate cannot be had; a
// placeholder src, a lazy address or a src without a larger candidate
// leave nothing behind. The tree and the scan of a large page agree.
TEST(HtmlSnapshot, ALargerCandidateKeepsTheImgsSrcBehindIt)
{
    // An empty fallback means that nothing is kept behind the picture. When the largest candidate
    // is the src itself, as big.jpg at 2x is, there is no second address to try and the fallback
    // stays empty.
    const struct {
        const char* label;
        const char* img;
        const char* src;
        const char* fallback;
    } cases[] = {
        {"a real src behind the widest", R"(<img src="small.jpg" srcset="small.jpg 400w, big.jpg 1600w">)",
         "http://127.0.0.1/g/big.jpg", "http://127.0.0.1/g/small.jpg"},
        {"a real src behind the densest", R"(<img src=" /a.jpg " srcset="a@2x.jpg 2x">)",
         "http://127.0.0.1/g/a@2x.jpg", "http://127.0.0.1/a.jpg"},
        {"the src is the largest itself", R"(<img src="big.jpg" srcset="s.jpg 1x, big.jpg 2x">)",
         "http://127.0.0.1/g/big.jpg", ""},
        {"a placeholder src", R"(<img src="data:," srcset="l.jpg 1024w">)", "http://127.0.0.1/g/l.jpg", ""},
        {"a blank picture src", R"(<img src="/spacer.gif" srcset="l.jpg 2x">)", "http://127.0.0.1/g/l.jpg",
         ""},
        {"no src", R"(<img srcset="/only.jpg 2x">)", "http://127.0.0.1/only.jpg", ""},
        {"no srcset", R"(<img src="a.jpg">)", "http://127.0.0.1/g/a.jpg", ""},
        {"a lazy address", R"(<img src="data:," data-src="full.jpg">)", "http://127.0.0.1/g/full.jpg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArray page = QByteArray("<body>") + c.img;
        const QString address = QStringLiteral("http://127.0.0.1/g/page.html");
        const HtmlDocument tree = ParseHtmlDocument(page, address);
        // The one picture is read through its pointer below, so a wrong count must end the test.
        ASSERT_EQ(tree.images.length(), 1);
        EXPECT_EQ(tree.images.item(0)->src, QLatin1String(c.src));
        EXPECT_EQ(tree.images.item(0)->fallback, QLatin1String(c.fallback));
        // The scan reads no lazy attributes: only the srcset cases.
        if (QByteArray(c.img).contains("srcset") && !QByteArray(c.img).contains("data:") &&
            !QByteArray(c.img).contains("spacer")) {
            // Four of the eight cases get here: the two with a real src kept behind, the one whose
            // src is the largest, and the one without a src. The scan has to give the same values
            // as the tree, so the expected fields are used again.
            const HtmlDocument scanned = ScanHtmlDocument(page, address);
            ASSERT_EQ(scanned.images.length(), 1);
            EXPECT_EQ(scanned.images.item(0)->src, QLatin1String(c.src));
            EXPECT_EQ(scanned.images.item(0)->fallback, QLatin1String(c.fallback));
        }
    }
}

// Pictures a page shows by other means than img elements follow its img
// elements, in document order, each once, resolved as an img's src is.
TEST(HtmlSnapshot, PicturesShownWithoutAnImgElementFollowTheImgElements)
{
    // The expected lists are in the order of the result, not of the markup: a-fallback.jpg comes
    // first although both sources stand before its img. Of the first source only a-big.jpg is
    // taken, since 1600w is wider than 400w, and a source outside a picture element gives nothing.
    struct Case {
        const char* label;
        const char* body;
        // An empty list means that the page shows no picture: a data: address, a gradient and a
        // url( that is never closed all add nothing.
        QStringList expected; // resolved against http://127.0.0.1/g/page.html
    } cases[] = {
        {"a picture's sources: the largest candidate each",
         R"H(<picture><source srcset="a-small.jpg 400w, a-big.jpg 1600w"><source srcset="/b.webp">)H"
         R"H(<img src="a-fallback.jpg"></picture><source srcset="not-in-a-picture.jpg">)H",
         {"http://127.0.0.1/g/a-fallback.jpg", "http://127.0.0.1/g/a-big.jpg", "http://127.0.0.1/b.webp"}},
        {"inline backgrounds",
         R"H(<div style="background-image: url('t/1.jpg')"></div><p style="color:red;BACKGROUND: #fff url(t/2.png) no-repeat">)H"
         R"H(<span style='background-image:url("t/3.jpg"), url(t/4.jpg)'></span>)H",
         {"http://127.0.0.1/g/t/1.jpg", "http://127.0.0.1/g/t/2.png", "http://127.0.0.1/g/t/3.jpg",
          "http://127.0.0.1/g/t/4.jpg"}},
        {"not a background, no address",
         R"H(<div style="list-style-image: url(l.png); background-image: none"></div>)H"
         R"H(<div style="background: linear-gradient(red, blue)"></div>)H"
         R"H(<div style="background-image: url(data:image/png;base64,AAAA)"></div><div style="background: url(">)H",
         {}},
        {"a ; inside the address",
         R"H(<div style="background-image: url('a;b.jpg'); color: red"></div>)H",
         {"http://127.0.0.1/g/a;b.jpg"}},
        {"inline svg",
         R"H(<svg><image href="s/1.png"/><image xlink:href="/s/2.png"/><g style="background:url(s/3.png)"></g></svg>)H",
         {"http://127.0.0.1/g/s/1.png", "http://127.0.0.1/s/2.png", "http://127.0.0.1/g/s/3.png"}},
        {"what an img shows already is not repeated",
         R"H(<img src="same.jpg"><div style="background-image:url(same.jpg)"></div>)H"
         R"H(<div style="background-image:url(other.jpg)"></div><div style="background-image:url(other.jpg)"></div>)H",
         {"http://127.0.0.1/g/same.jpg", "http://127.0.0.1/g/other.jpg"}},
        {"template contents are no part of the page",
         R"H(<template><div style="background:url(t.jpg)"></div></template>)H",
         {}},
    };
    // The raw strings in these cases use a delimiter because a style ending in url(...) followed
    // by a quote would end a plain one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const HtmlDocument document =
            ParseHtmlDocument(QByteArray("<body>") + c.body, QStringLiteral("http://127.0.0.1/g/page.html"));
        // Comparing the whole list also checks the "each once" rule: other.jpg is the background
        // of two divs and may appear only a single time.
        EXPECT_EQ(Sources(document), c.expected);
    }
}

// A gallery's common placeholder is known by being shared, whatever its name.
TEST(HtmlSnapshot, APlaceholderSharedByLazyPicturesIsNoPicture)
{
    // It takes one src with different lazy addresses to make a placeholder: p.gif stands before
    // a.jpg and b.jpg, so both give way. own.jpg is used once and stays. q.gif is used twice, but
    // with the same d.jpg behind it, so it stays as well.
    const HtmlDocument gallery = ParseHtmlDocument(R"(<body>
<img src="p.gif" data-src="a.jpg"><img src="p.gif" data-src="b.jpg"><img src="own.jpg" data-src="c.jpg">
<img src="q.gif" data-src="d.jpg"><img src="q.gif" data-src="d.jpg"><img src="p.gif">)",
                                                   QStringLiteral("http://127.0.0.1/"));
    // The last img has p.gif and no lazy attribute, so there is nothing to put in its place and
    // p.gif remains. The two q.gif entries show that img elements with equal addresses are all
    // kept.
    EXPECT_EQ(Sources(gallery),
              (QStringList{"http://127.0.0.1/a.jpg", "http://127.0.0.1/b.jpg", "http://127.0.0.1/own.jpg",
                           "http://127.0.0.1/q.gif", "http://127.0.0.1/q.gif", "http://127.0.0.1/p.gif"}));
}

// The function is tested by itself here: it gives back the candidate's address as it is written in
// the srcset, without resolving it.
TEST(HtmlSnapshot, TheLargestSrcsetCandidate)
{
    // A candidate without a descriptor counts as 1x, so in "a.jpg 2x, b.jpg" the first one wins.
    // On a tie the earlier stays, as with the two at 500w. A width of 0 loses even to an address
    // without a descriptor, and a height after the width changes nothing.
    struct Case {
        const char* srcset;
        // An empty text is the answer when the srcset names no address at all, be it empty or made
        // up of commas and spaces.
        const char* largest;
    } cases[] = {
        {"a.jpg 320w, b.jpg 1024w, c.jpg 640w", "b.jpg"},
        {"a.jpg, b.jpg 2x, c.jpg 1.5x", "b.jpg"},
        {"a.jpg 1x,b.jpg 3x", "b.jpg"},
        {"a.jpg 2x, b.jpg", "a.jpg"},
        {"small.jpg 100w, dense.jpg 3x", "small.jpg"}, // a width beats a density
        {"a,b.jpg 2x, c.jpg", "a,b.jpg"},              // a comma inside an address
        {"x.jpg,, y.jpg 2x,", "y.jpg"},
        {"first.jpg 500w, second.jpg 500w", "first.jpg"},
        {"z.jpg 0w, w.jpg", "w.jpg"},
        {"p.jpg 640w 480h", "p.jpg"},
        {"", ""},
        {" , ,", ""},
    };
    for (const Case& c : cases) {
        // The srcset itself serves as the label, since it is short and differs from case to case.
        SCOPED_TRACE(c.srcset);
        EXPECT_EQ(LargestSrcsetCandidate(QString::fromUtf8(c.srcset)), QString::fromUtf8(c.largest));
    }
}
