#pragma once
// The document of a loaded page as the crawl reads it: a plain snapshot of
// its title, address, pictures and links, taken when the load finished.
// The collections mirror a browser's document model: `length` and `item(i)`
// (0-based), where an item can be missing or of another element kind, so a
// reader must check every item it takes.
#include <QList>
#include <QString>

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
    // Link: its full address resolved against the page (the link "as text");
    // script and mail links as written, with the scheme in lower case.
    QString href;
    // Link: the scheme with its colon, lower case ("http:", "javascript:").
    QString protocol;

    static HtmlElement Image(const QString& src);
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

    // The document's address under its other name.
    const QString& URL() const { return location; }
};

} // namespace crawl
