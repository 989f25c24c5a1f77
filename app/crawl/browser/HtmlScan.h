#pragma once
// The elements of a page the crawl reads (title, first base, pictures,
// links), gathered before their addresses are resolved, and the scan that
// gathers them from a large page without building its tree.
//
// The scan reads the page as an HTML5 parser's tokenizer does (tags,
// attributes quoted or not, comments, raw-text and RCDATA elements, svg and
// math with their HTML islands, template contents, select) in one pass
// over the bytes, keeping only the few elements it needs. It differs from
// the tree in what only a tree can do: the parser repeats an a element it
// re-opens across a block (<a href><div>...</a>), and moves elements it
// fosters out of a table ahead of it; the scan gives every element once,
// where it was written. Memory beyond the page is a few words per element.
#include "app/crawl/browser/HtmlDocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

typedef struct GumboInternalNode GumboNode;

namespace crawl {

struct PageElements {
    enum class Tag : quint8 { Img, A, Area };
    // A picture, or a link with an address. `address` is the attribute's
    // value in UTF-8, valid as long as the page (or the parser's tree) and
    // `decoded` are.
    struct Element {
        Tag tag;
        bool hasAddress;
        QByteArrayView address;
        // A picture whose address is its srcset's largest candidate: its
        // src, to be taken when that candidate cannot be had.
        QByteArrayView fallback = {};
    };

    bool haveTitle = false;
    QString title; // white space collapsed
    bool haveBase = false;
    QString baseHref;
    std::vector<Element> images;
    std::vector<Element> links;
    // Attribute values whose text differs from what the page holds
    // (character references, line ends), as `address` shows them.
    std::vector<QByteArray> decoded;
    // The lazy-loading attributes of each picture, in the order of
    // `images`. The tree fills them; the scan of a large page does not, so
    // such a page's pictures go by their src.
    QList<ImageAttributes> imageAttributes;
    // Pictures the page shows by other means than img elements, as written
    // (not yet resolved), in document order: the largest srcset candidate of
    // a picture's source, a url() of an inline background style, an image
    // of inline svg. The scan counts a source inside any open picture
    // element as the picture's; the tree only a source directly in one.
    QStringList shownPictures;
};

// Gathers the elements of `utf8`; the page must outlive `out`.
void ScanHtml(const QByteArray& utf8, PageElements& out);

// Title text with its runs of white space made single spaces, trimmed.
QString CollapseWhitespace(const QString& text);

// The text directly inside a parsed element (its text children), as it stands.
QString ElementText(const GumboNode* node);

} // namespace crawl
