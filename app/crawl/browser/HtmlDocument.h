#pragma once
// The document of a loaded page as the crawl reads it: a plain snapshot of
// its title, address, pictures and links, taken when the load finished.
// The collections mirror a browser's document model: `length` and `item(i)`
// (0-based), where an item can be missing or of another element kind, so a
// reader must check every item it takes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include <optional>

namespace crawl {

// One element of a document collection.
struct HtmlElement {
    enum class Kind {
        Image, // an img element: `src` holds its full address
        Link,  // an a or area element with an address: `href` and `protocol`
        Other, // an element the crawl cannot read as either
    };
    Kind kind = Kind::Other;
    QString tagName; // lower case: "img", "a", "area", ...
    // Image: the picture's full address, escaped as the browser gives it.
    QString src;
    // Image: where `src` is the largest candidate of the img's srcset, the
    // full address of its own src, to be taken instead when `src` fails for
    // good (gone, or not a picture); empty otherwise.
    QString fallback;
    // Link: its full address resolved against the page (the link "as text");
    // script and mail links as written, with the scheme in lower case.
    QString href;
    // Link: the scheme with its colon, lower case ("http:", "javascript:").
    QString protocol;

    static HtmlElement Image(const QString& src, const QString& fallback = QString());
    static HtmlElement Link(const QString& tagName, const QString& href, const QString& protocol);
    static HtmlElement OtherKind(const QString& tagName);
};

// A document collection (`images` or `links`).
class ElementCollection {
public:
    int length() const { return int(m_Items.size()); }
    // The element at `index`; nullptr when the index is out of range or the
    // item is missing.
    const HtmlElement* item(int index) const;

    void Append(const HtmlElement& element) { m_Items.append(element); }
    void Append(HtmlElement&& element) { m_Items.append(std::move(element)); }
    void Reserve(int count) { m_Items.reserve(count); }
    // Appends an empty place: `item` answers nullptr for it.
    void AppendMissing() { m_Items.append(std::nullopt); }

private:
    QList<std::optional<HtmlElement>> m_Items;
};

struct HtmlDocument {
    // The page's title; empty when it has none. The crawl writes it when it
    // is empty, so it is an ordinary member.
    QString title;
    // The document's full address (after redirects), as the browser shows it.
    QString location;
    ElementCollection images;
    ElementCollection links;
    // Why the page did not load, in the user's words ("HTTP 503", "the
    // server refused the connection"); empty when it loaded. An error
    // status still gives the server's page above.
    QString loadFailure;
    // The failure will not mend by trying again (HTTP 404, 410).
    bool failedForGood = false;
    // A picture opened as a page: its bytes as they arrived (unpacked) and
    // their Content-Type, so it need not be fetched a second time; empty
    // when the host kept none.
    QByteArray pictureBytes;
    QByteArray pictureType;
    // The validators the server gave the page ("ETag", "Last-Modified");
    // empty when it gave none.
    QByteArray etag;
    QByteArray lastModified;
    // A conditional load was answered "not modified" (304): the page is as
    // the last load found it, and this document holds nothing of it.
    bool notModified = false;

    // The document's address under its other name.
    const QString& URL() const { return location; }
};

// What an img element carries that says where its picture comes from, as
// written in the page (addresses not yet resolved). Galleries that load
// pictures late give a placeholder in `src` (a data: address, a blank or
// 1x1 picture) and the real address in one of the lazy attributes.
struct ImageAttributes {
    bool hasSrc = false;
    QString src;
    QString dataSrc;      // data-src
    QString dataOriginal; // data-original
    QString dataLazySrc;  // data-lazy-src
    QString srcset;
    QString width;
    QString height;
    // The browser loaded the src picture and it is at most 1x1.
    bool loadedTiny = false;
};

// An img's attributes as `attribute` gives them by their HTML names ("src",
// "data-src", ...), an empty text where the img has none; `hasSrc` tells
// whether it has a src at all. Both page hosts read an img through this, so
// an attribute added here is read by both.
ImageAttributes ReadImageAttributes(bool hasSrc, const std::function<QString(const char* name)>& attribute);

// For each img of a page, the address its picture is harvested under when
// that is not its src: where the src is a placeholder, the first lazy
// attribute given (data-src, data-original, data-lazy-src), else the largest
// srcset candidate; where the src is real, the largest srcset candidate.
// Empty where the src stands (no lazy attribute or srcset candidate to take). A src is a placeholder when it
// is missing, empty or a data: address, marked 1x1 by its width and height, seen loaded at 1x1, named as
// blank pictures are ("blank.gif", "spacer.png", "1x1.gif",
// ...), or shared by several lazy images of the page with other real
// addresses (a gallery's common placeholder).
// With `fallbacks`, it also gives for each img the src (as written) that
// stands behind a srcset candidate taken over a real src; empty elsewhere.
QStringList LazyPictureAddresses(const QList<ImageAttributes>& images, QStringList* fallbacks = nullptr);

// The addresses, as written, of the url() values of the background and
// background-image declarations in an inline style attribute ("background:
// url('a.jpg') no-repeat"). data: addresses are left out.
QStringList StyleBackgroundAddresses(const QString& style);

// Appends to the document's pictures, after those already there, each
// address of `shown` (as written, resolved against `base`) that is a web
// address and is neither among the document's pictures nor in `known`;
// each once. The pictures a page shows by other means than img elements
// are harvested through the same collection as its img elements.
void AppendShownPictures(HtmlDocument& document, const QString& base, const QStringList& shown,
                         const QStringList& known = {});

// The largest candidate of a srcset attribute: by its w descriptor when any
// candidate has one, else by its x descriptor (1x when it has none).
// Empty when the attribute holds no candidate.
QString LargestSrcsetCandidate(const QString& srcset);

} // namespace crawl
