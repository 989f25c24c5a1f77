#include "app/crawl/browser/HtmlScan.h"

#include "app/crawl/browser/HtmlChars.h"

#include <gumbo.h>

#include <cstring>

namespace crawl {

namespace {

using htmlchars::IsLetter;
using htmlchars::IsSpace;
using htmlchars::Lower;

bool EqualsLower(QByteArrayView text, const char* lower)
{
    const qsizetype size = qsizetype(std::strlen(lower));
    if (text.size() != size)
        return false;
    for (qsizetype i = 0; i < size; ++i)
        if (Lower(text[i]) != lower[i])
            return false;
    return true;
}

// The first element of kind `tag` in document order.
const GumboNode* FirstElement(const GumboNode* root, GumboTag tag)
{
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag &&
            node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)
            return node;
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
            continue;
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
    return nullptr;
}

bool IsAlphanumeric(char c)
{
    return IsLetter(c) || (c >= '0' && c <= '9');
}

// The character reference names that are read without their ';'.
bool IsNameWithoutSemicolon(QByteArrayView name)
{
    static const char* const names[] = {
        "AElig",  "AMP",    "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",  "COPY",   "Ccedil",
        "ETH",    "Eacute", "Ecirc",  "Egrave", "Euml",   "GT",     "Iacute", "Icirc", "Igrave", "Iuml",
        "LT",     "Ntilde", "Oacute", "Ocirc",  "Ograve", "Oslash", "Otilde", "Ouml",  "QUOT",   "REG",
        "THORN",  "Uacute", "Ucirc",  "Ugrave", "Uuml",   "Yacute", "aacute", "acirc", "acute",  "aelig",
        "agrave", "amp",    "aring",  "atilde", "auml",   "brvbar", "ccedil", "cedil", "cent",   "copy",
        "curren", "deg",    "divide", "eacute", "ecirc",  "egrave", "eth",    "euml",  "frac12", "frac14",
        "frac34", "gt",     "iacute", "icirc",  "iexcl",  "igrave", "iquest", "iuml",  "laquo",  "lt",
        "macr",   "micro",  "middot", "nbsp",   "not",    "ntilde", "oacute", "ocirc", "ograve", "ordf",
        "ordm",   "oslash", "otilde", "ouml",   "para",   "plusmn", "pound",  "quot",  "raquo",  "reg",
        "sect",   "shy",    "sup1",   "sup2",   "sup3",   "szlig",  "thorn",  "times", "uacute", "ucirc",
        "ugrave", "uml",    "uuml",   "yacute", "yen",    "yuml"};
    // Any name that begins with one of them: the reader takes the longest
    // name it knows, so "&copyx" may still be read as "&copy" and "x".
    for (const char* known : names)
        if (name.startsWith(QByteArrayView(known)))
            return true;
    return false;
}

// Text that holds character references, carriage returns or NULs is
// decoded by the parser itself, in a document of that one element: the
// result is the tree's to the character. The common references alone are
// decoded here (a page of many links with "&amp;" in each).
bool NeedsDecoding(QByteArrayView text)
{
    return !text.isEmpty() && (std::memchr(text.data(), '&', size_t(text.size())) ||
                               std::memchr(text.data(), '\r', size_t(text.size())) ||
                               std::memchr(text.data(), '\0', size_t(text.size())));
}

bool DecodeCommon(QByteArrayView text, QByteArray& out)
{
    if (std::memchr(text.data(), '\r', size_t(text.size())) ||
        std::memchr(text.data(), '\0', size_t(text.size())))
        return false;
    out.clear();
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const QByteArrayView rest = text.sliced(i);
        if (rest.startsWith("&amp;")) {
            out += '&';
            i += 4;
        } else if (rest.startsWith("&lt;")) {
            out += '<';
            i += 3;
        } else if (rest.startsWith("&gt;")) {
            out += '>';
            i += 3;
        } else if (rest.startsWith("&quot;")) {
            out += '"';
            i += 5;
        } else if (rest.size() < 2 || !(IsAlphanumeric(rest[1]) || rest[1] == '#')) {
            out += '&'; // no reference at all
        } else if (rest[1] == '#') {
            return false;
        } else {
            // In an attribute, a name without its ';' is read as a reference only
            // when it is one of the old names that work without one and is not
            // followed by '=': "?a=1&b=2" keeps its '&'.
            qsizetype end = 1;
            while (end < rest.size() && IsAlphanumeric(rest[end]))
                ++end;
            if (end < rest.size() && rest[end] == ';')
                return false;
            if (IsNameWithoutSemicolon(rest.sliced(1, end - 1)) && !(end < rest.size() && rest[end] == '='))
                return false;
            out += '&';
        }
    }
    return true;
}

QByteArray ParsedAttribute(QByteArrayView value, char quote)
{
    QByteArray snippet = "<img src=";
    if (quote)
        snippet += quote;
    snippet += value;
    if (quote)
        snippet += quote;
    snippet += '>';
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, snippet.constData(), size_t(snippet.size()));
    QByteArray decoded;
    if (const GumboNode* img = FirstElement(output->document, GUMBO_TAG_IMG))
        if (const GumboAttribute* src = gumbo_get_attribute(&img->v.element.attributes, "src"))
            decoded = src->value;
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return decoded;
}

QString TitleText(const GumboNode* node)
{
    return CollapseWhitespace(ElementText(node));
}

QString ParsedTitle(QByteArrayView text)
{
    const QByteArray snippet = "<title>" + text.toByteArray() + "</title>";
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, snippet.constData(), size_t(snippet.size()));
    QString title;
    if (const GumboNode* node = FirstElement(output->document, GUMBO_TAG_TITLE))
        title = TitleText(node);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return title;
}

// The parts of a tag the scan reads.
struct Tag {
    bool end = false;
    bool selfClosing = false;
    char name[16] = {}; // lower case; a longer name is none the scan knows
    int length = 0;
    // The one attribute the element's kind is read for (src or href).
    const char* wanted = nullptr;
    bool present = false;
    QByteArrayView value;
    char quote = 0;         // of the value: '"', '\'' or 0 when unquoted
    bool fontStyle = false; // color, face or size: a font that leaves svg and math
    // The style attribute, and the one that names a picture the element
    // shows (a source's srcset, an svg image's href), as written.
    struct Other {
        bool present = false;
        QByteArrayView value;
        char quote = 0;
    };
    Other style;
    Other shown;
    // An img's srcset: its largest candidate is taken before its src.
    Other srcset;

    bool Is(const char* lower) const { return length < int(sizeof name) && std::strcmp(name, lower) == 0; }
};

bool IsOneOf(const Tag& tag, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (tag.Is(n))
            return true;
    return false;
}

class Scanner {
public:
    Scanner(const QByteArray& page, PageElements& out)
        : m_Begin(page.constData()), m_End(page.constData() + page.size()), m_Out(out)
    {
    }

    void Run();

private:
    struct Foreign {
        Tag tag;
        bool math;   // MathML, else svg
        bool island; // its content is HTML again
    };

    // Reads the tag whose name begins at `p`; nullptr when the page ends
    // inside it (the tag is then lost, as in the parser).
    const char* ReadTag(const char* p, Tag& tag) const;
    // Where the end tag `</name` of a raw-text element begins; m_End when none.
    const char* EndTagOf(const char* from, const char* name) const;
    // Skips the content of a raw-text element; with `text`, gives it.
    const char* SkipRawText(const char* from, const Tag& tag, QByteArrayView* text = nullptr) const;
    const char* StartTag(const Tag& tag, const char* after);
    void EndTag(const Tag& tag);
    bool InHtml() const { return m_Foreign.empty() || m_Foreign.back().island; }
    QByteArrayView Value(const Tag& tag);
    QString Text(const Tag::Other& attribute) const;
    // The pictures an element shows by its style or, for an svg image or a
    // picture's source, by its address.
    void ShownPictures(const Tag& tag, bool svg);

    const char* const m_Begin;
    const char* const m_End;
    PageElements& m_Out;
    int m_Template = 0; // open template elements: their content is no part of the document
    int m_Picture = 0;  // open picture elements
    bool m_InSelect = false;
    std::vector<Foreign> m_Foreign;
    // The last value decoded, as written (it points into the page).
    bool m_LastDecoded = false;
    QByteArrayView m_LastWritten;
    char m_LastQuote = 0;
};

const char* Scanner::ReadTag(const char* p, Tag& tag) const
{
    while (p < m_End && !IsSpace(*p) && *p != '/' && *p != '>') {
        if (tag.length < int(sizeof tag.name) - 1)
            tag.name[tag.length] = Lower(*p);
        ++tag.length;
        ++p;
    }
    if (tag.length >= int(sizeof tag.name))
        tag.name[0] = 0;
    if (!tag.end) {
        if (tag.Is("img") || tag.Is("image"))
            tag.wanted = "src";
        else if (tag.Is("a") || tag.Is("area") || tag.Is("base"))
            tag.wanted = "href";
    }
    const bool font = tag.Is("font");
    const bool source = tag.Is("source");
    const bool image = tag.Is("image");
    const bool img = tag.Is("img") || image;
    for (;;) {
        while (p < m_End && IsSpace(*p))
            ++p;
        if (p == m_End)
            return nullptr;
        if (*p == '>')
            return p + 1;
        if (*p == '/') {
            if (p + 1 < m_End && p[1] == '>') {
                tag.selfClosing = true;
                return p + 2;
            }
            ++p;
            continue;
        }
        // A name's first character may be anything, "=" included.
        const char* nameStart = p++;
        while (p < m_End && !IsSpace(*p) && *p != '/' && *p != '>' && *p != '=')
            ++p;
        const QByteArrayView name(nameStart, p - nameStart);
        while (p < m_End && IsSpace(*p))
            ++p;
        QByteArrayView value;
        char quote = 0;
        if (p < m_End && *p == '=') {
            ++p;
            while (p < m_End && IsSpace(*p))
                ++p;
            if (p == m_End)
                return nullptr;
            if (*p == '"' || *p == '\'') {
                quote = *p++;
                const char* close = static_cast<const char*>(std::memchr(p, quote, size_t(m_End - p)));
                if (!close)
                    return nullptr;
                value = QByteArrayView(p, close - p);
                p = close + 1;
            } else if (*p != '>') {
                const char* start = p;
                while (p < m_End && !IsSpace(*p) && *p != '>')
                    ++p;
                value = QByteArrayView(start, p - start);
            }
        }
        // The first of an attribute's names counts.
        if (tag.wanted && !tag.present && EqualsLower(name, tag.wanted)) {
            tag.present = true;
            tag.value = value;
            tag.quote = quote;
        }
        if (font && (EqualsLower(name, "color") || EqualsLower(name, "face") || EqualsLower(name, "size")))
            tag.fontStyle = true;
        if (!tag.end && !tag.style.present && EqualsLower(name, "style"))
            tag.style = {true, value, quote};
        if (!tag.end && !tag.shown.present &&
            ((source && EqualsLower(name, "srcset")) ||
             (image && (EqualsLower(name, "href") || EqualsLower(name, "xlink:href")))))
            tag.shown = {true, value, quote};
        if (!tag.end && img && !tag.srcset.present && EqualsLower(name, "srcset"))
            tag.srcset = {true, value, quote};
    }
}

const char* Scanner::EndTagOf(const char* from, const char* name) const
{
    const qsizetype length = qsizetype(std::strlen(name));
    for (const char* p = from; p < m_End;) {
        const char* open = static_cast<const char*>(std::memchr(p, '<', size_t(m_End - p)));
        if (!open)
            break;
        if (open + 2 + length < m_End && open[1] == '/' &&
            EqualsLower(QByteArrayView(open + 2, length), name)) {
            const char after = open[2 + length];
            if (IsSpace(after) || after == '/' || after == '>')
                return open;
        }
        p = open + 1;
    }
    return m_End;
}

const char* Scanner::SkipRawText(const char* from, const Tag& tag, QByteArrayView* text) const
{
    const char* end = EndTagOf(from, tag.name);
    if (text)
        *text = QByteArrayView(from, end - from);
    return end;
}

QByteArrayView Scanner::Value(const Tag& tag)
{
    if (!NeedsDecoding(tag.value))
        return tag.value;
    // A page that writes one address over and over decodes it once.
    if (m_LastDecoded && tag.value == m_LastWritten && tag.quote == m_LastQuote)
        return m_Out.decoded.back();
    QByteArray decoded;
    if (!DecodeCommon(tag.value, decoded))
        decoded = ParsedAttribute(tag.value, tag.quote);
    m_Out.decoded.push_back(std::move(decoded));
    m_LastDecoded = true;
    m_LastWritten = tag.value;
    m_LastQuote = tag.quote;
    return QByteArrayView(m_Out.decoded.back());
}

QString Scanner::Text(const Tag::Other& attribute) const
{
    if (!NeedsDecoding(attribute.value))
        return QString::fromUtf8(attribute.value);
    QByteArray decoded;
    if (!DecodeCommon(attribute.value, decoded))
        decoded = ParsedAttribute(attribute.value, attribute.quote);
    return QString::fromUtf8(decoded);
}

void Scanner::ShownPictures(const Tag& tag, bool svg)
{
    if (m_Template > 0)
        return;
    if (svg && tag.Is("image") && tag.shown.present && !tag.shown.value.isEmpty())
        m_Out.shownPictures << Text(tag.shown);
    if (tag.style.present)
        m_Out.shownPictures << StyleBackgroundAddresses(Text(tag.style));
    if (!svg && tag.Is("source") && tag.shown.present && m_Picture > 0) {
        const QString best = LargestSrcsetCandidate(Text(tag.shown));
        if (!best.isEmpty() && !best.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
            m_Out.shownPictures << best;
    }
}

const char* Scanner::StartTag(const Tag& tag, const char* after)
{
    if (!InHtml()) {
        // Inside svg or math: the tags that only HTML has leave it.
        static const std::initializer_list<const char*> breakout = {
            "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
            "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
            "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
            "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"};
        if (IsOneOf(tag, breakout) || (tag.Is("font") && tag.fontStyle)) {
            m_Foreign.clear();
        } else {
            // An element of svg or math; "/>" closes it where it opens.
            const bool math = tag.Is("math") || (!tag.Is("svg") && m_Foreign.back().math);
            if (!math)
                ShownPictures(tag, true);
            if (!tag.selfClosing) {
                const bool island = math ? IsOneOf(tag, {"mi", "mo", "mn", "ms", "mtext"})
                                         : IsOneOf(tag, {"foreignobject", "desc", "title"});
                m_Foreign.push_back({tag, math, island});
            }
            return after;
        }
    }
    if (m_InSelect) {
        // A select holds its options; other tags are dropped, a few end it.
        if (tag.Is("select")) {
            m_InSelect = false;
            return after;
        }
        if (tag.Is("script"))
            return SkipRawText(after, tag);
        if (tag.Is("template")) {
            ++m_Template;
            return after;
        }
        if (!IsOneOf(tag, {"input", "keygen", "textarea"}))
            return after;
        m_InSelect = false;
    }
    const bool keep = m_Template == 0;
    if (!IsOneOf(tag, {"svg", "math", "template"}))
        ShownPictures(tag, false);
    if (tag.Is("picture"))
        ++m_Picture;
    if (tag.Is("img") || tag.Is("image")) {
        const QString best = tag.srcset.present ? LargestSrcsetCandidate(Text(tag.srcset)) : QString();
        if (keep && !best.isEmpty() && !best.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
            // The picture larger than its src, under the candidate's own name.
            // Its src stays behind it.
            const QByteArrayView src = tag.present ? Value(tag) : QByteArrayView();
            m_Out.decoded.push_back(best.toUtf8());
            m_Out.images.push_back({PageElements::Tag::Img, true, QByteArrayView(m_Out.decoded.back()), src});
        } else if (keep)
            m_Out.images.push_back(
                {PageElements::Tag::Img, tag.present, tag.present ? Value(tag) : QByteArrayView()});
    } else if (tag.Is("a") || tag.Is("area")) {
        if (keep && tag.present)
            m_Out.links.push_back(
                {tag.Is("a") ? PageElements::Tag::A : PageElements::Tag::Area, true, Value(tag)});
    } else if (tag.Is("base")) {
        if (keep && tag.present && !m_Out.haveBase) {
            m_Out.haveBase = true;
            m_Out.baseHref = QString::fromUtf8(Value(tag));
        }
    } else if (tag.Is("title")) {
        QByteArrayView text;
        const char* end = SkipRawText(after, tag, &text);
        if (keep && !m_Out.haveTitle) {
            m_Out.haveTitle = true;
            m_Out.title =
                NeedsDecoding(text) ? ParsedTitle(text) : CollapseWhitespace(QString::fromUtf8(text));
        }
        return end;
    } else if (IsOneOf(tag, {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea"})) {
        return SkipRawText(after, tag);
    } else if (tag.Is("plaintext")) {
        return m_End; // the rest of the page is its text
    } else if (tag.Is("template")) {
        ++m_Template;
    } else if (tag.Is("select")) {
        m_InSelect = true;
    } else if (tag.Is("svg") || tag.Is("math")) {
        if (tag.Is("svg"))
            ShownPictures(tag, true);
        if (!tag.selfClosing)
            m_Foreign.push_back({tag, tag.Is("math"), false});
    }
    return after;
}

void Scanner::EndTag(const Tag& tag)
{
    if (!m_Foreign.empty()) {
        // The element of that name closes, with the ones inside it.
        for (std::size_t i = m_Foreign.size(); i-- > 0;) {
            if (m_Foreign[i].tag.length == tag.length && std::strcmp(m_Foreign[i].tag.name, tag.name) == 0 &&
                tag.length < int(sizeof tag.name)) {
                m_Foreign.resize(i);
                return;
            }
        }
        if (!InHtml())
            return;
    }
    if (tag.Is("picture") && m_Picture > 0)
        --m_Picture;
    if (tag.Is("template") && m_Template > 0)
        --m_Template;
    else if (tag.Is("select"))
        m_InSelect = false;
}

void Scanner::Run()
{
    const char* p = m_Begin;
    while (p < m_End) {
        const char* open = static_cast<const char*>(std::memchr(p, '<', size_t(m_End - p)));
        if (!open || open + 1 >= m_End)
            return;
        const char* q = open + 1;
        if (IsLetter(*q) || (*q == '/' && q + 1 < m_End && IsLetter(q[1]))) {
            Tag tag;
            tag.end = *q == '/';
            const char* after = ReadTag(tag.end ? q + 1 : q, tag);
            if (!after)
                return;
            if (tag.end) {
                EndTag(tag);
                p = after;
            } else {
                p = StartTag(tag, after);
            }
            continue;
        }
        const auto rest = QByteArrayView(q, m_End - q);
        if (rest.startsWith("!--")) {
            // A comment: "<!-->" and "<!--->" end at once, else at "-->" or "--!>".
            const char* body = q + 3;
            if (body < m_End && *body == '>') {
                p = body + 1;
                continue;
            }
            if (body + 1 < m_End && body[0] == '-' && body[1] == '>') {
                p = body + 2;
                continue;
            }
            const char* end = nullptr;
            for (const char* d = body; d + 2 < m_End;) {
                const char* dash = static_cast<const char*>(std::memchr(d, '-', size_t(m_End - d)));
                if (!dash || dash + 2 >= m_End)
                    break;
                if (dash[1] == '-' && dash[2] == '>') {
                    end = dash + 3;
                    break;
                }
                if (dash[1] == '-' && dash[2] == '!' && dash + 3 < m_End && dash[3] == '>') {
                    end = dash + 4;
                    break;
                }
                d = dash + 1;
            }
            if (!end)
                return; // the comment runs to the end of the page
            p = end;
            continue;
        }
        if (!InHtml() && rest.startsWith("![CDATA[")) {
            const qsizetype close = rest.indexOf("]]>");
            if (close < 0)
                return;
            p = q + close + 3;
            continue;
        }
        if (*q == '!' || *q == '?' || *q == '/') {
            // Declarations, processing instructions and broken end tags are
            // bogus comments up to the next '>'.
            const char* close = static_cast<const char*>(std::memchr(q, '>', size_t(m_End - q)));
            if (!close)
                return;
            p = close + 1;
            continue;
        }
        p = q; // a '<' that opens nothing is text
    }
}

} // namespace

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

void ScanHtml(const QByteArray& utf8, PageElements& out)
{
    Scanner(utf8, out).Run();
}

QString ElementText(const GumboNode* node)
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

} // namespace crawl
