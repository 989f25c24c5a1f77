#include "app/crawl/browser/HtmlSnapshot.h"

#include "app/crawl/browser/WebAddress.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <gumbo.h>

#include <vector>

namespace crawl {

namespace {

QByteArray CharsetOf(const QByteArray& contentType)
{
    static const QRegularExpression pattern(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9._:-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1).toLatin1().toLower() : QByteArray();
}

QByteArray MetaCharsetOf(const QByteArray& body)
{
    static const QRegularExpression pattern(
        QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?([A-Za-z0-9._:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(body.left(1024)));
    return match.hasMatch() ? match.captured(1).toLatin1().toLower() : QByteArray();
}

// Browsers read the common Latin-1 labels as windows-1252.
QByteArray BrowserCharset(QByteArray label)
{
    if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii" ||
        label == "l1" || label == "iso8859-1")
        return "windows-1252";
    return label;
}

bool Decode(const QByteArray& body, const QByteArray& charset, QString& text)
{
    if (charset.isEmpty())
        return false;
    QStringDecoder decoder(BrowserCharset(charset).constData());
    if (!decoder.isValid()) {
        if (BrowserCharset(charset) != "windows-1252")
            return false;
        decoder = QStringDecoder(QStringConverter::Latin1);
    }
    text = decoder(body);
    return true;
}

QString CollapseWhitespace(const QString& text)
{
    QString out;
    bool blank = false;
    for (QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\f') || c == QLatin1Char('\r')) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += QLatin1Char(' ');
        blank = false;
        out += c;
    }
    return out;
}

QString TextOf(const GumboNode* node)
{
    QString text;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
            child->type == GUMBO_NODE_CDATA)
            text += QString::fromUtf8(child->v.text.text);
    }
    return text;
}

// An element the snapshot keeps, before addresses are resolved.
struct RawElement {
    HtmlElement::Kind kind;
    QString tagName;
    bool hasAddress;
    QString address;
};

// The page as UTF-8 for the parser. A page that is UTF-8 already, as
// labelled or unlabelled, goes as it is: no second copy of a large page.
QByteArray Utf8Page(const QByteArray& body, const QByteArray& contentType)
{
    if (!QStringConverter::encodingForData(body)) {
        QByteArray label = CharsetOf(contentType);
        if (label.isEmpty())
            label = MetaCharsetOf(body);
        if ((label.isEmpty() || label == "utf-8" || label == "utf8") && body.isValidUtf8())
            return body;
    }
    return DecodeHtml(body, contentType).toUtf8();
}

} // namespace

QString DecodeHtml(const QByteArray& body, const QByteArray& contentType)
{
    QString text;
    if (auto bom = QStringConverter::encodingForData(body)) {
        QStringDecoder decoder(*bom, QStringDecoder::Flag::Stateless);
        return decoder(body);
    }
    if (Decode(body, CharsetOf(contentType), text) || Decode(body, MetaCharsetOf(body), text))
        return text;
    QStringDecoder utf8(QStringConverter::Utf8);
    text = utf8(body);
    if (!utf8.hasError())
        return text;
    Decode(body, "windows-1252", text);
    return text;
}

HtmlDocument ParseHtmlDocument(const QByteArray& body, const QString& address, const QByteArray& contentType,
                               int maxNesting)
{
    HtmlDocument document;
    document.location = NormalizeAddress(address);

    QByteArray utf8 = Utf8Page(body, contentType);
    if (QByteArray flat; LimitNesting(utf8, maxNesting, flat))
        utf8 = std::move(flat);
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));

    bool haveTitle = false;
    bool haveBase = false;
    QString baseHref;
    QList<ImageAttributes> images;
    std::vector<RawElement> links;
    // Room for every tag that may be a picture or a link, counted by its
    // first letter: a page of many links is not copied over and over as
    // the lists grow.
    {
        qsizetype is = 0, as = 0;
        for (qsizetype at = utf8.indexOf('<'); at >= 0 && at + 1 < utf8.size();
             at = utf8.indexOf('<', at + 1)) {
            const char c = utf8[at + 1];
            is += c == 'i' || c == 'I';
            as += c == 'a' || c == 'A';
        }
        images.reserve(is);
        links.reserve(size_t(as));
    }

    // Document order without recursion: deeply nested pages must not
    // exhaust the stack.
    std::vector<const GumboNode*> stack{output->document};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_TEMPLATE)
            continue; // template contents are not part of the document
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
            continue;
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(children.data[i]));
        if (node->type != GUMBO_NODE_ELEMENT || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
            continue;

        const GumboElement& element = node->v.element;
        const GumboAttribute* attribute = nullptr;
        switch (element.tag) {
        case GUMBO_TAG_TITLE:
            if (!haveTitle) {
                haveTitle = true;
                document.title = CollapseWhitespace(TextOf(node));
            }
            break;
        case GUMBO_TAG_BASE:
            attribute = gumbo_get_attribute(&element.attributes, "href");
            if (attribute && !haveBase) {
                haveBase = true;
                baseHref = QString::fromUtf8(attribute->value);
            }
            break;
        case GUMBO_TAG_IMG: {
            auto value = [&element](const char* name) {
                const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
                return a ? QString::fromUtf8(a->value) : QString();
            };
            ImageAttributes image;
            image.hasSrc = gumbo_get_attribute(&element.attributes, "src") != nullptr;
            image.src = value("src");
            image.dataSrc = value("data-src");
            image.dataOriginal = value("data-original");
            image.dataLazySrc = value("data-lazy-src");
            image.srcset = value("srcset");
            image.width = value("width");
            image.height = value("height");
            images.push_back(std::move(image));
            break;
        }
        case GUMBO_TAG_A:
        case GUMBO_TAG_AREA:
            attribute = gumbo_get_attribute(&element.attributes, "href");
            if (attribute)
                links.push_back({HtmlElement::Kind::Link,
                                 element.tag == GUMBO_TAG_A ? QStringLiteral("a") : QStringLiteral("area"),
                                 true, QString::fromUtf8(attribute->value)});
            break;
        default:
            break;
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);

    // Addresses resolve against the first base element's address, itself
    // resolved against the page; a base that is no web address is ignored.
    QString base = document.location;
    if (haveBase) {
        const QString resolved = ResolveAddress(document.location, baseHref);
        const QString protocol = ProtocolOf(resolved);
        if (IsHierarchicalScheme(protocol.chopped(1)))
            base = resolved;
    }
    document.images.Reserve(int(images.size()));
    document.links.Reserve(int(links.size()));
    // A lazy picture is harvested under its real address, not its placeholder.
    const QStringList lazy = LazyPictureAddresses(images);
    for (qsizetype i = 0; i < images.size(); ++i) {
        const ImageAttributes& image = images[i];
        const QString& address = lazy[i].isEmpty() ? image.src : lazy[i];
        document.images.Append(HtmlElement::Image(
            image.hasSrc || !lazy[i].isEmpty() ? ResolveAddress(base, address) : QString()));
    }
    for (const RawElement& link : links) {
        bool resolved = false;
        const QString href = ResolveAddress(base, link.address, &resolved);
        // A link that is no address at all has the empty protocol ":".
        document.links.Append(
            HtmlElement::Link(link.tagName, href, resolved ? ProtocolOf(href) : QStringLiteral(":")));
    }
    return document;
}

} // namespace crawl
