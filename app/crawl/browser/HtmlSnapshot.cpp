#include "app/crawl/browser/HtmlSnapshot.h"

#include "app/crawl/browser/HtmlScan.h"
#include "app/crawl/browser/WebAddress.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <gumbo.h>

#include <cstring>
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

namespace {

// A picture element, which this parser knows by its name only.
bool IsPictureElement(const GumboNode* node)
{
    if (!node || node->type != GUMBO_NODE_ELEMENT || node->v.element.tag != GUMBO_TAG_UNKNOWN)
        return false;
    GumboStringPiece name = node->v.element.original_tag;
    gumbo_tag_from_original_text(&name);
    return QByteArrayView(name.data, qsizetype(name.length)).compare("picture", Qt::CaseInsensitive) == 0;
}

// The page's elements from the parser's tree, in document order; their
// addresses point into the tree.
void TreeElements(const GumboOutput* output, PageElements& out)
{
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
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        if (node->v.element.tag_namespace == GUMBO_NAMESPACE_SVG) {
            // A picture drawn by inline svg.
            const GumboElement& element = node->v.element;
            if (element.tag == GUMBO_TAG_IMAGE) {
                const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href");
                if (!href)
                    href = gumbo_get_attribute(&element.attributes, "xlink:href");
                if (href && *href->value)
                    out.shownPictures << QString::fromUtf8(href->value);
            }
            if (const GumboAttribute* style = gumbo_get_attribute(&element.attributes, "style"))
                out.shownPictures << StyleBackgroundAddresses(QString::fromUtf8(style->value));
            continue;
        }
        if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
            continue;

        const GumboElement& element = node->v.element;
        const GumboAttribute* attribute = nullptr;
        if (const GumboAttribute* style = gumbo_get_attribute(&element.attributes, "style"))
            out.shownPictures << StyleBackgroundAddresses(QString::fromUtf8(style->value));
        switch (element.tag) {
        case GUMBO_TAG_TITLE:
            if (!out.haveTitle) {
                out.haveTitle = true;
                out.title = CollapseWhitespace(ElementText(node));
            }
            break;
        case GUMBO_TAG_BASE:
            attribute = gumbo_get_attribute(&element.attributes, "href");
            if (attribute && !out.haveBase) {
                out.haveBase = true;
                out.baseHref = QString::fromUtf8(attribute->value);
            }
            break;
        case GUMBO_TAG_IMG: {
            attribute = gumbo_get_attribute(&element.attributes, "src");
            out.images.push_back({PageElements::Tag::Img, attribute != nullptr,
                                  attribute ? QByteArrayView(attribute->value) : QByteArrayView()});
            out.imageAttributes.push_back(
                ReadImageAttributes(attribute != nullptr, [&element](const char* name) {
                    const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
                    return a ? QString::fromUtf8(a->value) : QString();
                }));
            break;
        }
        case GUMBO_TAG_SOURCE:
            // A source of a picture element: its largest candidate.
            attribute = gumbo_get_attribute(&element.attributes, "srcset");
            if (attribute && IsPictureElement(node->parent)) {
                const QString best = LargestSrcsetCandidate(QString::fromUtf8(attribute->value));
                if (!best.isEmpty() && !best.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                    out.shownPictures << best;
            }
            break;
        case GUMBO_TAG_A:
        case GUMBO_TAG_AREA:
            attribute = gumbo_get_attribute(&element.attributes, "href");
            if (attribute)
                out.links.push_back(
                    {element.tag == GUMBO_TAG_A ? PageElements::Tag::A : PageElements::Tag::Area, true,
                     QByteArrayView(attribute->value)});
            break;
        default:
            break;
        }
    }
}

// The references most links are, resolved without parsing them: a path of
// plain characters (letters, digits and "-._~/"), without dot segments, and
// perhaps a query of characters kept as written, on a web page. The address is the page's origin or folder
// followed by the path as written, as ResolveAddress gives it. A page of many different links spends most of
// its time resolving them otherwise.
class PlainPaths {
public:
    explicit PlainPaths(const QString& base)
    {
        if (!base.startsWith(QLatin1String("http://")) && !base.startsWith(QLatin1String("https://")))
            return;
        const qsizetype authority = base.indexOf(QLatin1String("://")) + 3;
        qsizetype path = authority;
        while (path < base.size() && base[path] != u'/' && base[path] != u'?' && base[path] != u'#')
            ++path;
        if (path == base.size() || base[path] != u'/')
            return;
        qsizetype pathEnd = path;
        while (pathEnd < base.size() && base[pathEnd] != u'?' && base[pathEnd] != u'#')
            ++pathEnd;
        m_Origin = base.left(path);
        m_Folder = base.left(base.lastIndexOf(u'/', pathEnd - 1) + 1);
        m_Usable = true;
    }

    bool Resolve(QByteArrayView written, QString& address) const
    {
        if (!m_Usable || written.isEmpty() || written.startsWith("//") || written.front() == '?')
            return false;
        qsizetype query = written.indexOf('?');
        if (query < 0)
            query = written.size();
        qsizetype segment = 0;
        for (qsizetype i = 0; i <= query; ++i) {
            if (i == query || written[i] == '/') {
                const QByteArrayView name = written.sliced(segment, i - segment);
                if (name == "." || name == "..")
                    return false;
                segment = i + 1;
                continue;
            }
            const char c = written[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_' || c == '~'))
                return false;
        }
        // A query of the characters an address keeps as they are.
        for (qsizetype i = query + 1; i < written.size(); ++i) {
            const char c = written[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr("-._~!$&()*+,;=:@/?", c)))
                return false;
        }
        const QString& prefix = written.front() == '/' ? m_Origin : m_Folder;
        address.reserve(prefix.size() + written.size());
        address = prefix;
        address += QLatin1StringView(written.data(), written.size());
        return true;
    }

private:
    bool m_Usable = false;
    QString m_Origin; // "http://host:port"
    QString m_Folder; // up to the last '/' of the path
};

// The document of the elements, their addresses resolved against the first
// base element's address (itself resolved against the page; a base that is
// no web address is ignored). A page names the same address many times
// over: each one is resolved once and its text shared.
HtmlDocument BuildDocument(const QString& location, const PageElements& elements)
{
    HtmlDocument document;
    document.location = location;
    document.title = elements.title;
    QString base = location;
    if (elements.haveBase) {
        const QString resolved = ResolveAddress(location, elements.baseHref);
        const QString protocol = ProtocolOf(resolved);
        if (IsHierarchicalScheme(protocol.chopped(1)))
            base = resolved;
    }
    struct Resolved {
        QString href;
        QString protocol;
    };
    const PlainPaths plain(base);
    const QString baseProtocol = ProtocolOf(base);
    QHash<QByteArrayView, Resolved> known;
    QString lastProtocol;
    auto resolve = [&](QByteArrayView written) -> const Resolved& {
        if (auto found = known.constFind(written); found != known.cend())
            return *found;
        if (known.size() >= 1 << 16)
            known.clear(); // a page of that many different addresses gains nothing
        Resolved entry;
        if (plain.Resolve(written, entry.href)) {
            entry.protocol = baseProtocol;
        } else {
            bool resolved = false;
            entry.href = ResolveAddress(base, QString::fromUtf8(written), &resolved);
            // A link that is no address at all has the empty protocol ":".
            entry.protocol = resolved ? ProtocolOf(entry.href) : QStringLiteral(":");
            if (entry.protocol == lastProtocol)
                entry.protocol = lastProtocol;
            lastProtocol = entry.protocol;
        }
        return *known.insert(written, std::move(entry));
    };
    document.images.Reserve(int(elements.images.size()));
    // A lazy picture is harvested under its real address, not its placeholder.
    QStringList fallbacks;
    const QStringList lazy = size_t(elements.imageAttributes.size()) == elements.images.size()
                                 ? LazyPictureAddresses(elements.imageAttributes, &fallbacks)
                                 : QStringList();
    for (size_t i = 0; i < elements.images.size(); ++i) {
        const PageElements::Element& image = elements.images[i];
        const QString real = lazy.isEmpty() ? QString() : lazy[qsizetype(i)];
        // A larger candidate keeps the img's src behind it.
        QString fallback;
        if (!image.fallback.isEmpty())
            fallback = resolve(image.fallback).href;
        else if (!real.isEmpty() && !fallbacks[qsizetype(i)].isEmpty())
            fallback = ResolveAddress(base, fallbacks[qsizetype(i)]);
        if (!real.isEmpty())
            document.images.Append(HtmlElement::Image(ResolveAddress(base, real), fallback));
        else if (!image.fallback.isEmpty())
            document.images.Append(HtmlElement::Image(resolve(image.address).href, fallback));
        else
            document.images.Append(
                HtmlElement::Image(image.hasAddress ? resolve(image.address).href : QString()));
    }
    AppendShownPictures(document, base, elements.shownPictures);
    document.links.Reserve(int(elements.links.size()));
    static const QString a = QStringLiteral("a"), area = QStringLiteral("area");
    for (const PageElements::Element& link : elements.links) {
        const Resolved& target = resolve(link.address);
        document.links.Append(
            HtmlElement::Link(link.tag == PageElements::Tag::A ? a : area, target.href, target.protocol));
    }
    return document;
}

} // namespace

HtmlDocument ParseHtmlDocument(const QByteArray& body, const QString& address, const QByteArray& contentType,
                               int maxNesting, qsizetype treeLimit)
{
    const QString location = NormalizeAddress(address);
    QByteArray utf8 = Utf8Page(body, contentType);
    PageElements elements;
    if (treeLimit >= 0 && utf8.size() > treeLimit) {
        ScanHtml(utf8, elements);
        return BuildDocument(location, elements);
    }
    if (QByteArray flat; LimitNesting(utf8, maxNesting, flat))
        utf8 = std::move(flat);
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    TreeElements(output, elements);
    HtmlDocument document = BuildDocument(location, elements);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return document;
}

HtmlDocument ScanHtmlDocument(const QByteArray& body, const QString& address, const QByteArray& contentType)
{
    return ParseHtmlDocument(body, address, contentType, DefaultMaxNesting, 0);
}

} // namespace crawl
