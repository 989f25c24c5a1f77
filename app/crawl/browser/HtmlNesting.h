#pragma once
// A bound on how deeply the elements of a page nest before it reaches the
// HTML parser. The parser checks the open elements for every tag it reads,
// so a page of deeply nested elements costs it time in the square of its
// size; past the bound the page is flattened instead: an element that would
// open deeper is closed at once (its content then follows it as a sibling),
// so every element, link and picture is still in the document, only no
// deeper than the bound. One pass over the bytes, in time linear in the
// page's size.
#include <QByteArray>

namespace crawl {

// The depth a page is allowed to nest, as browsers bound it.
constexpr int DefaultMaxNesting = 512;

// The page `html` (UTF-8) with its nesting bounded to `maxDepth` open
// elements. Returns false, leaving `out` alone, when the page never
// reaches the bound and can go to the parser as it is.
bool LimitNesting(const QByteArray& html, int maxDepth, QByteArray& out);

} // namespace crawl
