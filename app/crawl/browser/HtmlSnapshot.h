#pragma once
// The document of an HTML page as a browser without scripts presents it:
// parsed with an HTML5 parser (a very large page scanned), links (a and area elements with an address)
// and pictures (img elements) in document order, resolved against the page
// address or its first base element. After the img elements come the
// pictures the page shows otherwise: the sources of picture elements,
// inline background styles and the images of inline svg.
#include "app/crawl/browser/HtmlDocument.h"
#include "app/crawl/browser/HtmlNesting.h"

#include <QByteArray>
#include <QString>

namespace crawl {

// The largest page (in UTF-8 bytes) built into a parser's tree. A tree
// costs some thirty times the page in memory and most of a crawl's time
// on a page of many links; a larger page (a generated listing, or an
// endless body cut at the largest page) is read by the scan of HtmlScan.h,
// which keeps nothing but the elements the crawl reads.
constexpr qsizetype DefaultTreeLimit = 1024 * 1024;

// `body` is the page as received, `address` its final address and
// `contentType` the Content-Type header (for its charset). Elements nest no
// deeper than `maxNesting`: deeper ones are closed where they open, so the
// parse takes time in proportion to the page's size (see HtmlNesting.h).
// A page larger than `treeLimit` is scanned instead; a negative
// `treeLimit` builds every page's tree.
HtmlDocument ParseHtmlDocument(const QByteArray& body, const QString& address,
                               const QByteArray& contentType = QByteArray(),
                               int maxNesting = DefaultMaxNesting, qsizetype treeLimit = DefaultTreeLimit);

// The document of the scan, whatever the page's size.
HtmlDocument ScanHtmlDocument(const QByteArray& body, const QString& address,
                              const QByteArray& contentType = QByteArray());

// The page text: the charset of `contentType`, else a byte-order mark or a
// meta charset in the page, else UTF-8 when the bytes are valid UTF-8,
// else windows-1252 (what browsers assume for unlabelled Western pages).
QString DecodeHtml(const QByteArray& body, const QByteArray& contentType);

} // namespace crawl
