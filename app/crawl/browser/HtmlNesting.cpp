#include "app/crawl/browser/HtmlNesting.h"

#include "app/crawl/browser/HtmlChars.h"

#include <QByteArrayView>
#include <QHash>

#include <algorithm>
#include <vector>

namespace crawl {

namespace {

using htmlchars::IsLetter;
using htmlchars::IsSpace;
using htmlchars::Lower;

// What the pass needs to know of an element, by its name.
enum Kind : unsigned {
    kVoid = 1,           // never has content
    kRawText = 2,        // its content is text up to its own end tag
    kClosesItsLike = 4,  // a start tag of the same name closes the current one:
                         // items or paragraphs without end tags are siblings
    kFormatting = 8,     // the parser may open it again after a block's end tag closed it
    kScopeBoundary = 16, // an end tag closes nothing past it
    kForeign = 32,       // svg and math: "/>" closes an element there
};

unsigned KindOf(QByteArrayView name)
{
    static const QHash<QByteArray, unsigned> kinds = [] {
        QHash<QByteArray, unsigned> k;
        for (const char* n :
             {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
              "input", "keygen", "link", "meta", "param", "source", "track", "wbr"})
            k[n] |= kVoid;
        for (const char* n : {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"})
            k[n] |= kRawText;
        for (const char* n : {"li", "p", "dt", "dd", "option", "optgroup", "tr", "td", "th", "tbody", "thead",
                              "tfoot", "rb", "rt", "rp", "rtc", "colgroup"})
            k[n] |= kClosesItsLike;
        for (const char* n : {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                              "strong", "tt", "u"})
            k[n] |= kFormatting;
        for (const char* n : {"applet", "caption", "html", "table", "td", "th", "marquee", "object",
                              "template", "svg", "math"})
            k[n] |= kScopeBoundary;
        for (const char* n : {"svg", "math"})
            k[n] |= kForeign;
        return k;
    }();
    return kinds.value(QByteArray::fromRawData(name.data(), name.size()), 0);
}

bool IsVoid(QByteArrayView name)
{
    return KindOf(name) & kVoid;
}
bool IsRawText(QByteArrayView name)
{
    return KindOf(name) & kRawText;
}
bool ClosesItsLike(QByteArrayView name)
{
    return KindOf(name) & kClosesItsLike;
}
bool IsFormatting(QByteArrayView name)
{
    return KindOf(name) & kFormatting;
}
bool IsScopeBoundary(QByteArrayView name)
{
    return KindOf(name) & kScopeBoundary;
}

class Limiter {
public:
    Limiter(const QByteArray& html, int maxDepth) : m_In(html), m_Max(std::max(1, maxDepth)) {}

    bool Run(QByteArray& out);

private:
    struct Tag {
        qsizetype end;    // just past its '>', or the end of the page
        QByteArray name;  // lower case
        bool closing;     // an end tag
        bool selfClosing; // ends with "/>"
    };
    // The tag starting at `at` (a '<' followed by a letter, or "</" and a letter).
    Tag ReadTag(qsizetype at) const;
    qsizetype SkipRawText(qsizetype from, QByteArrayView name) const;
    int Depth() const { return int(m_Open.size()) + m_Reopenable; }
    void Copy(qsizetype from, qsizetype to);
    void EndTag(const Tag& tag, qsizetype at);
    void StartTag(const Tag& tag, qsizetype at);

    const QByteArray& m_In;
    const int m_Max;
    QByteArray m_Out;
    bool m_Flattened = false;
    std::vector<QByteArray> m_Open;      // the elements taken as open, innermost last
    int m_Reopenable = 0;                // formatting elements closed by a block's end tag
    QHash<QByteArray, int> m_Dropped;    // end tags still to leave out, by name
    QHash<QByteArray, int> m_Formatting; // formatting elements counted in m_Reopenable, by name
    int m_Foreign = 0;                   // open svg and math elements
};

void Limiter::Copy(qsizetype from, qsizetype to)
{
    // Until the first element is flattened the page passes unchanged, and
    // nothing is copied.
    if (m_Flattened)
        m_Out.append(m_In.constData() + from, to - from);
}

Limiter::Tag Limiter::ReadTag(qsizetype at) const
{
    const qsizetype size = m_In.size();
    Tag tag;
    qsizetype i = at + 1;
    tag.closing = i < size && m_In[i] == '/';
    if (tag.closing)
        ++i;
    while (i < size && !IsSpace(m_In[i]) && m_In[i] != '/' && m_In[i] != '>')
        tag.name.append(Lower(m_In[i++]));
    // Attributes up to the '>' outside a quoted value; a quote counts only
    // where a value starts, after '='.
    bool afterEquals = false;
    while (i < size && m_In[i] != '>') {
        const char c = m_In[i];
        if (afterEquals && (c == '"' || c == '\'')) {
            const qsizetype close = m_In.indexOf(c, i + 1);
            i = close < 0 ? size : close + 1;
            afterEquals = false;
            continue;
        }
        if (c == '=')
            afterEquals = true;
        else if (!IsSpace(c))
            afterEquals = false;
        ++i;
    }
    tag.selfClosing = i < size && i > at && m_In[i - 1] == '/';
    tag.end = i < size ? i + 1 : size;
    return tag;
}

qsizetype Limiter::SkipRawText(qsizetype from, QByteArrayView name) const
{
    // To the element's own end tag, in any letter case; the end tag itself
    // is left for the caller.
    qsizetype i = from;
    for (;;) {
        const qsizetype lt = m_In.indexOf("</", i);
        if (lt < 0)
            return m_In.size();
        const QByteArrayView candidate =
            QByteArrayView(m_In).sliced(lt + 2).first(std::min<qsizetype>(name.size(), m_In.size() - lt - 2));
        const qsizetype after = lt + 2 + name.size();
        if (candidate.compare(name, Qt::CaseInsensitive) == 0 &&
            (after >= m_In.size() || IsSpace(m_In[after]) || m_In[after] == '/' || m_In[after] == '>'))
            return lt;
        i = lt + 2;
    }
}

void Limiter::EndTag(const Tag& tag, qsizetype at)
{
    if (auto dropped = m_Dropped.find(tag.name); dropped != m_Dropped.end() && *dropped > 0) {
        // The end of an element that was closed where it opened.
        --*dropped;
        return;
    }
    Copy(at, tag.end);
    if (!m_Open.empty() && m_Open.back() == tag.name) {
        m_Open.pop_back();
        if (tag.name == "svg" || tag.name == "math")
            --m_Foreign;
        return;
    }
    if (IsFormatting(tag.name)) {
        // Formatting elements are closed by the parser's own rules, which
        // may leave them open; they are taken as closed only when current,
        // or when one closed by a block ends now.
        if (auto open = m_Formatting.find(tag.name); open != m_Formatting.end() && *open > 0) {
            --*open;
            --m_Reopenable;
        }
        return;
    }
    // An end tag closes the elements above its own, within its scope.
    for (auto it = m_Open.rbegin(); it != m_Open.rend(); ++it) {
        if (*it == tag.name) {
            while (m_Open.back() != tag.name) {
                const QByteArray& above = m_Open.back();
                if (IsFormatting(above)) {
                    ++m_Formatting[above];
                    ++m_Reopenable;
                }
                if (above == "svg" || above == "math")
                    --m_Foreign;
                m_Open.pop_back();
            }
            m_Open.pop_back();
            if (tag.name == "svg" || tag.name == "math")
                --m_Foreign;
            return;
        }
        if (IsScopeBoundary(*it))
            return;
    }
}

void Limiter::StartTag(const Tag& tag, qsizetype at)
{
    if (IsVoid(tag.name) || (tag.selfClosing && m_Foreign > 0)) {
        Copy(at, tag.end);
        return;
    }
    if (!m_Open.empty() && m_Open.back() == tag.name && ClosesItsLike(tag.name))
        m_Open.pop_back();
    if (Depth() < m_Max) {
        Copy(at, tag.end);
        m_Open.push_back(tag.name);
        if (tag.name == "svg" || tag.name == "math")
            ++m_Foreign;
        return;
    }
    // Too deep: the element opens and closes here, and its own end tag,
    // when it comes, is left out.
    if (!m_Flattened) {
        m_Flattened = true;
        m_Out.reserve(m_In.size() + m_In.size() / 8);
        m_Out.append(m_In.constData(), tag.end);
    } else {
        Copy(at, tag.end);
    }
    m_Out.append("</", 2).append(tag.name).append('>');
    if (!tag.selfClosing || m_Foreign == 0)
        ++m_Dropped[tag.name];
}

bool Limiter::Run(QByteArray& out)
{
    const qsizetype size = m_In.size();
    qsizetype i = 0;
    while (i < size) {
        const qsizetype lt = m_In.indexOf('<', i);
        if (lt < 0 || lt + 1 >= size) {
            Copy(i, size);
            break;
        }
        Copy(i, lt);
        i = lt;
        const char next = m_In[lt + 1];
        if (QByteArrayView(m_In).sliced(lt).startsWith("<!--")) {
            const qsizetype close = m_In.indexOf("-->", lt + 4);
            const qsizetype end = close < 0 ? size : close + 3;
            Copy(lt, end);
            i = end;
        } else if (next == '!' || next == '?') {
            const qsizetype close = m_In.indexOf('>', lt + 2);
            const qsizetype end = close < 0 ? size : close + 1;
            Copy(lt, end);
            i = end;
        } else if (IsLetter(next) || (next == '/' && lt + 2 < size && IsLetter(m_In[lt + 2]))) {
            const Tag tag = ReadTag(lt);
            i = tag.end;
            if (tag.closing) {
                EndTag(tag, lt);
            } else if (tag.name == "plaintext") {
                Copy(lt, size); // the rest of the page is text
                i = size;
            } else if (IsRawText(tag.name) && !tag.selfClosing) {
                // Its text holds no tags: copied as it is, with its end tag.
                const qsizetype textEnd = SkipRawText(tag.end, tag.name);
                Copy(lt, textEnd);
                i = textEnd;
                if (textEnd < size) {
                    const Tag end = ReadTag(textEnd);
                    Copy(textEnd, end.end);
                    i = end.end;
                }
            } else {
                StartTag(tag, lt);
            }
        } else {
            Copy(lt, lt + 1); // a '<' that starts no tag
            i = lt + 1;
        }
    }
    if (!m_Flattened)
        return false;
    out = std::move(m_Out);
    return true;
}

} // namespace

bool LimitNesting(const QByteArray& html, int maxDepth, QByteArray& out)
{
    return Limiter(html, maxDepth).Run(out);
}

} // namespace crawl
