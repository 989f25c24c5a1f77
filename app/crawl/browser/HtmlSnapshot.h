#pragma once
// The document of an HTML page as a browser without scripts presents it:
// parsed with an HTML5 parser, links (a and area elements with an address)
// and pictures (img elements) in document order, resolved against the page
// address or its first base element.
#include "app/crawl/browser/HtmlDocument.h"
#include "app/crawl/browser/HtmlNesting.h"

#include <QByteArray>
#include <QString>

namespace crawl {

// `body` is the page as received, `address` its final address and
// `contentType` the Content-Type header (for its charset). Elements nest no
// deeper than `maxNesting`: deeper ones are closed where they open, so the
// parse takes time in proportion to the page's size (see HtmlNesting.h).
HtmlDocument ParseHtmlDocument(const QByteArray& body, const QString& address,
                               const QByteArray& contentType = QByteArray(),
                               int maxNesting = DefaultMaxNesting);

// The page text: the charset of `contentType`, else a byte-order mark or a
// meta charset in the page, else UTF-8 when the bytes are valid UTF-8,
// else windows-1252 (what browsers assume for unlabelled Western pages).
QString DecodeHtml(const QByteArray& body, const QByteArray& contentType);

} // namespace crawl
