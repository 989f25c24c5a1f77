// The document of a page fetched by the static browser: the body as a server
// sent it, its Content-Type (for the charset) and its final address. The
// input is "<Content-Type>\n<address>\n<body>"; missing lines are empty.
// Parsing must never fail hard, and every picture and link it yields must be
// readable as the crawl reads them, from the parser's tree and from the scan
// that reads large pages in its place.
#include "FuzzSupport.h"

#include "app/crawl/browser/HtmlSnapshot.h"
#include "app/crawl/browser/WebAddress.h"

namespace {

void CheckDocument(const crawl::HtmlDocument& document)
{
    for (int i = 0; i < document.images.length(); ++i) {
        const crawl::HtmlElement* image = document.images.item(i);
        fuzzsupport::Check(image && image->kind == crawl::HtmlElement::Kind::Image, "an image is an image");
    }
    for (int i = 0; i < document.links.length(); ++i) {
        const crawl::HtmlElement* link = document.links.item(i);
        fuzzsupport::Check(link && link->kind == crawl::HtmlElement::Kind::Link, "a link is a link");
        fuzzsupport::Check(link->protocol.endsWith(QLatin1Char(':')),
                           "a link's protocol ends with its colon");
    }
    fuzzsupport::Check(document.images.item(document.images.length()) == nullptr, "no item past the end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    const QByteArray input = fuzzsupport::Bytes(data, size);
    const qsizetype first = input.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : input.indexOf('\n', first + 1);
    const QByteArray contentType = first < 0 ? input : input.left(first);
    const QString address =
        first < 0 ? QString() : QString::fromUtf8(input.mid(first + 1, second < 0 ? -1 : second - first - 1));
    const QByteArray body = second < 0 ? QByteArray() : input.mid(second + 1);

    (void)crawl::DecodeHtml(body, contentType);
    CheckDocument(crawl::ParseHtmlDocument(body, address, contentType));
    const crawl::HtmlDocument scanned = crawl::ScanHtmlDocument(body, address, contentType);
    CheckDocument(scanned);
    fuzzsupport::Check(scanned.location == crawl::NormalizeAddress(address), "the scan keeps the address");
    return 0;
}
