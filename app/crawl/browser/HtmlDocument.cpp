/*
 * Works out which addresses a page's pictures are harvested under, from the attributes of its img
 * elements and the url() values of inline styles. A host reads each img with ReadImageAttributes
 * and hands all of them together to LazyPictureAddresses, which answers by index, since one img's
 * src may be judged by what the others carry. StyleBackgroundAddresses gives addresses as written;
 * AppendShownPictures resolves such addresses and adds the new ones to a document. It compares
 * only with pictures already there, so the img elements go in first. Apart from that document and
 * the output lists passed in, nothing is changed.
 */
#include "app/crawl/browser/HtmlDocument.h"

#include "app/crawl/browser/WebAddress.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace crawl {

HtmlElement HtmlElement::Image(const QString& src, const QString& fallback)
{
    HtmlElement element;
    element.kind = Kind::Image;
    element.tagName = QStringLiteral("img");
    element.src = src;
    // A fallback equal to `src` is dropped, so a non-empty `fallback` is a different address worth
    // a second request.
    if (fallback != src)
        element.fallback = fallback;
    return element;
}

HtmlElement HtmlElement::Link(const QString& tagName, const QString& href, const QString& protocol)
{
    HtmlElement element;
    element.kind = Kind::Link;
    element.tagName = tagName;
    element.href = href;
    element.protocol = protocol;
    return element;
}

// `kind` keeps its default, Other, and the address fields stay empty.
HtmlElement HtmlElement::OtherKind(const QString& tagName)
{
    HtmlElement element;
    element.tagName = tagName;
    return element;
}

// The pointer leads into the list's own storage: appending to the collection may move the
// elements, so don't hold it across an Append.
const HtmlElement* ElementCollection::item(int index) const
{
    if (index < 0 || index >= m_Items.size() || !m_Items[index].has_value())
        return nullptr;
    return &*m_Items[index];
}

namespace {

// Narrower than QChar::isSpace: a no-break space, for one, does not end a srcset address.
bool IsHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

bool IsDataAddress(const QString& address)
{
    return address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// The names blank and spacer pictures go by on gallery sites.
bool HasPlaceholderName(const QString& src)
{
    QString name = src;
    static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
    // The query goes before the last slash is looked for, as it may hold slashes itself:
    // "/i/blank.gif?u=/a/b" must give "blank.gif", not "b".
    const qsizetype cut = name.indexOf(queryOrFragment);
    if (cut >= 0)
        name.truncate(cut);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    static const char* const hints[] = {"blank",     "spacer",  "pixel",     "placeholder", "transparent",
                                        "lazy",      "loading", "loader",    "1x1",         "empty",
                                        "trans.gif", "dot.gif", "clear.gif", "grey.gif",    "gray.gif"};
    // A hint matches anywhere in the name, so a real picture's name can match too.
    // LazyPictureAddresses therefore asks only about an img that has another address to offer.
    for (const char* hint : hints)
        if (name.contains(QLatin1String(hint)))
            return true;
    return false;
}

// A width or height attribute of at most one pixel; -1 when it is not given
// or is no number.
int Dimension(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype digits = 0;
    while (digits < t.size() && t[digits].isDigit())
        ++digits;
    // Leading digits decide: "1px" gives 1, "100%" gives 100, "auto" gives -1. Beyond six digits
    // the text counts as no number, which also keeps toInt within range.
    if (digits == 0 || digits > 6)
        return -1;
    return t.left(digits).toInt();
}

bool IsPlaceholder(const ImageAttributes& image, bool sharedByLazyImages)
{
    const QString src = image.src.trimmed();
    if (!image.hasSrc || src.isEmpty() || IsDataAddress(src) || image.loadedTiny || sharedByLazyImages)
        return true;
    const int width = Dimension(image.width);
    const int height = Dimension(image.height);
    // One side is enough when the other is not given: width "1" alone leaves height at -1 and
    // passes. Width 1 with height 600 does not, and with neither given the first test stops two -1
    // values from passing as tiny.
    if ((width >= 0 || height >= 0) && width <= 1 && height <= 1)
        return true;
    return HasPlaceholderName(src);
}

QString LazyAddressOf(const ImageAttributes& image)
{
    // The order is the precedence: the first attribute with a usable address wins, and the srcset
    // is read only when none has one.
    for (const QString* attribute : {&image.dataSrc, &image.dataOriginal, &image.dataLazySrc}) {
        const QString address = attribute->trimmed();
        if (!address.isEmpty() && !IsDataAddress(address))
            return address;
    }
    const QString best = LargestSrcsetCandidate(image.srcset);
    return IsDataAddress(best) ? QString() : best;
}

} // namespace

namespace {

// The address inside each url( ... ) of a declaration's value.
void UrlValues(QStringView value, QStringList& out)
{
    qsizetype at = 0;
    while ((at = value.indexOf(QLatin1String("url("), at, Qt::CaseInsensitive)) >= 0) {
        // "url(" inside a longer name ("myurl(") is none.
        if (at > 0 && (value[at - 1].isLetterOrNumber() || value[at - 1] == u'-' || value[at - 1] == u'_')) {
            at += 4;
            continue;
        }
        qsizetype p = at + 4;
        while (p < value.size() && value[p].isSpace())
            ++p;
        QString address;
        if (p < value.size() && (value[p] == u'"' || value[p] == u'\'')) {
            const QChar quote = value[p++];
            const qsizetype close = value.indexOf(quote, p);
            // Without its closing quote or bracket the rest of the value cannot be divided, so the
            // scan ends and keeps the addresses found before.
            if (close < 0)
                return;
            address = value.mid(p, close - p).toString();
            p = close + 1;
        } else {
            const qsizetype close = value.indexOf(u')', p);
            if (close < 0)
                return;
            address = value.mid(p, close - p).trimmed().toString();
            p = close;
        }
        // The search resumes behind the address, so a "url(" that is part of a quoted address is
        // not taken for another value.
        at = p;
        if (!address.isEmpty() && !IsDataAddress(address))
            out << address;
    }
}

} // namespace

void AppendShownPictures(HtmlDocument& document, const QString& base, const QStringList& shown,
                         const QStringList& known)
{
    if (shown.isEmpty())
        return;
    // Holds full addresses, so `known` must be given resolved; an address as written would not
    // match.
    QSet<QString> present(known.cbegin(), known.cend());
    for (int i = 0; i < document.images.length(); ++i)
        if (const HtmlElement* image = document.images.item(i);
            image && image->kind == HtmlElement::Kind::Image)
            present.insert(image->src);
    for (const QString& written : shown) {
        bool resolved = false;
        const QString address = ResolveAddress(base, written, &resolved);
        if (!resolved ||
            !(address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"))))
            continue;
        if (!present.contains(address)) {
            // Entered at once, so two spellings in `shown` that resolve to the same address add
            // one picture.
            present.insert(address);
            document.images.Append(HtmlElement::Image(address));
        }
    }
}

QStringList StyleBackgroundAddresses(const QString& style)
{
    QStringList addresses;
    if (!style.contains(QLatin1String("url("), Qt::CaseInsensitive))
        return addresses;
    // Declarations end at a ";" outside quotes and brackets.
    qsizetype start = 0;
    QChar quote;
    int depth = 0;
    // The extra step at i == size closes a last declaration without ";". In
    // "color:red;background:url(a.jpg)", 31 characters long, the first is cut at 9 and the second
    // at 31.
    for (qsizetype i = 0; i <= style.size(); ++i) {
        if (i < style.size()) {
            const QChar c = style[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'"' || c == u'\'') {
                quote = c;
                continue;
            }
            // Brackets keep the ";" of "url(data:image/png;base64,...)" inside its declaration. A
            // stray ")" is ignored, so the depth never goes below 0.
            if (c == u'(')
                ++depth;
            else if (c == u')' && depth > 0)
                --depth;
            if (c != u';' || depth > 0)
                continue;
        }
        const QStringView declaration = QStringView(style).mid(start, i - start);
        start = i + 1;
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = declaration.left(colon).trimmed().toString().toLower();
        if (name == u"background" || name == u"background-image")
            UrlValues(declaration.mid(colon + 1), addresses);
    }
    return addresses;
}

QString LargestSrcsetCandidate(const QString& srcset)
{
    const qsizetype n = srcset.size();
    qsizetype pos = 0;
    QString bestByWidth;
    QString bestByDensity;
    qint64 maxWidth = -1;
    double maxDensity = -1;
    while (pos < n) {
        while (pos < n && (IsHtmlSpace(srcset[pos]) || srcset[pos] == QLatin1Char(',')))
            ++pos;
        if (pos >= n)
            break;
        const qsizetype start = pos;
        // Only a blank ends the address, so "a,b.jpg 2x" keeps its inner comma.
        while (pos < n && !IsHtmlSpace(srcset[pos]))
            ++pos;
        QString address = srcset.mid(start, pos - start);
        QString descriptors;
        // A comma at the end of the address closes the candidate with no descriptors: in "a.jpg,
        // b.jpg 2x" the first counts as 1x.
        if (address.endsWith(QLatin1Char(','))) {
            while (address.endsWith(QLatin1Char(',')))
                address.chop(1);
        } else {
            // The descriptors run to the next comma outside parentheses.
            const qsizetype from = pos;
            int depth = 0;
            for (; pos < n; ++pos) {
                const QChar c = srcset[pos];
                if (c == QLatin1Char('('))
                    ++depth;
                else if (c == QLatin1Char(')') && depth > 0)
                    --depth;
                else if (c == QLatin1Char(',') && depth == 0)
                    break;
            }
            descriptors = srcset.mid(from, pos - from);
            if (pos < n)
                ++pos; // the comma
        }
        if (address.isEmpty())
            continue;
        qint64 width = -1;
        double density = 1;
        bool valid = true; // a candidate with a broken descriptor is dropped
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // Tokens with another unit are passed over: "a.jpg 800w 600h" is judged by its 800 alone.
        for (const QString& token : descriptors.split(blanks, Qt::SkipEmptyParts)) {
            const QChar unit = token.back().toLower();
            bool ok = false;
            if (unit == QLatin1Char('w')) {
                width = token.chopped(1).toLongLong(&ok);
                valid = valid && ok && width > 0;
            } else if (unit == QLatin1Char('x')) {
                density = token.chopped(1).toDouble(&ok);
                valid = valid && ok && density > 0;
            }
        }
        if (!valid)
            continue;
        // The comparisons are strict, so of equal candidates the first stays.
        if (width > 0) {
            if (width > maxWidth) {
                maxWidth = width;
                bestByWidth = address;
            }
        } else if (density > maxDensity) {
            maxDensity = density;
            bestByDensity = address;
        }
    }
    // One valid width outranks every density: "a.jpg 3x, b.jpg 200w" gives b.jpg.
    return bestByWidth.isEmpty() ? bestByDensity : bestByWidth;
}

// `loadedTiny` stays false here; a caller that knows the loaded size sets it afterwards. `hasSrc`
// is passed separately because an absent src and an empty one both read as empty text.
ImageAttributes ReadImageAttributes(bool hasSrc, const std::function<QString(const char* name)>& attribute)
{
    ImageAttributes image;
    image.hasSrc = hasSrc;
    image.src = attribute("src");
    image.dataSrc = attribute("data-src");
    image.dataOriginal = attribute("data-original");
    image.dataLazySrc = attribute("data-lazy-src");
    image.srcset = attribute("srcset");
    image.width = attribute("width");
    image.height = attribute("height");
    return image;
}

QStringList LazyPictureAddresses(const QList<ImageAttributes>& images, QStringList* fallbacks)
{
    QStringList lazy;
    lazy.reserve(images.size());
    if (fallbacks) {
        fallbacks->clear();
        fallbacks->reserve(images.size());
    }
    // A src that several lazy images share while their real addresses
    // differ is the gallery's placeholder, whatever its name or size.
    QHash<QString, QString> firstLazyBySrc;
    QSet<QString> shared;
    // The first pass gathers all lazy addresses, because whether a src is shared is known only
    // after the last img.
    for (const ImageAttributes& image : images) {
        lazy << LazyAddressOf(image);
        const QString src = image.src.trimmed();
        if (lazy.last().isEmpty() || src.isEmpty())
            continue;
        // Two imgs with src "g.gif" and lazy addresses "1.jpg" and "2.jpg" mark "g.gif" as shared.
        // The same picture shown twice, with "1.jpg" both times, does not.
        const auto found = firstLazyBySrc.constFind(src);
        if (found == firstLazyBySrc.cend())
            firstLazyBySrc.insert(src, lazy.last());
        else if (*found != lazy.last())
            shared.insert(src);
    }
    for (qsizetype i = 0; i < images.size(); ++i) {
        // A real src outranks the lazy attributes, so their address is dropped and only the srcset
        // can still replace the src.
        if (!lazy[i].isEmpty() && !IsPlaceholder(images[i], shared.contains(images[i].src.trimmed())))
            lazy[i].clear();
        // Where the src stands, a srcset still offers the picture larger:
        // its largest candidate is the picture a person collecting wants.
        // The src stays behind it, in case the larger one cannot be had.
        QString fallback;
        // An img that never had a lazy address comes here too, but its srcset has already yielded
        // nothing usable. A fallback thus arises only beside a real src.
        if (lazy[i].isEmpty()) {
            const QString best = LargestSrcsetCandidate(images[i].srcset);
            if (!IsDataAddress(best)) {
                lazy[i] = best;
                if (!best.isEmpty() && best.trimmed() != images[i].src.trimmed())
                    fallback = images[i].src.trimmed();
            }
        }
        // Appended even when empty, so that `fallbacks` keeps the same indexes as `images`.
        if (fallbacks)
            fallbacks->append(fallback);
    }
    return lazy;
}

} // namespace crawl
