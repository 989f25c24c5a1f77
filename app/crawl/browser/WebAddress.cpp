/*
 * Breaks an address into parts, resolves a reference against a base and writes the result back in
 * one uniform spelling. ResolveAddress drives this: it cleans both texts, parses the base, then
 * either parses the reference by itself or fills its gaps from the base, and hands the parts to
 * Compose. Path, query, fragment and login stay as written until Compose, which alone removes dot
 * segments and escapes characters; host and port are normalised while parsing. A parser that
 * returns false may leave its parts half filled, so they count only after true. No state is kept
 * between calls.
 */
#include "app/crawl/browser/WebAddress.h"

#include <QUrl>

#include <cstring>

namespace crawl {

namespace {

// The pieces of a hierarchical address, each as written (not decoded).
struct AddressParts {
    // Lower case, and set before the authority is parsed, because the port and empty-host rules
    // depend on it.
    QString scheme;
    QString userinfo;
    QString host;
    QString port;
    QString path;
    QString query;
    QString fragment;
    // Kept apart from the text because "page?" and "page" are different addresses: an empty query
    // still writes its question mark. The same goes for hasFragment.
    bool hasQuery = false;
    bool hasFragment = false;
};

// Length of the scheme when `text` begins with one followed by a colon; -1 otherwise.
int SchemeLength(const QString& text)
{
    // The first character must be an ASCII letter; isLetter alone would also accept letters of
    // other scripts.
    if (text.isEmpty() || !(text[0].isLetter() && text[0].unicode() < 0x80))
        return -1;
    for (int i = 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u':')
            return i;
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                        c == u'+' || c == u'-' || c == u'.';
        // A slash, question mark or hash before the colon ends the search, so "dir/a:b" is a
        // relative path. "localhost:8080" does count as having a scheme, of length 9.
        if (!ok)
            return -1;
    }
    return -1;
}

// An attribute value as a browser reads it as an address: surrounding
// blanks and controls dropped, tabs and line breaks inside removed.
QString CleanReference(const QString& reference)
{
    int begin = 0;
    int end = int(reference.size());
    while (begin < end && reference[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && reference[end - 1].unicode() <= 0x20)
        --end;
    QString cleaned = reference.mid(begin, end - begin);
    cleaned.remove(QLatin1Char('\t'));
    cleaned.remove(QLatin1Char('\n'));
    cleaned.remove(QLatin1Char('\r'));
    return cleaned;
}

// Expects a lower-case scheme. The -1 for an unknown one is also what IsHierarchicalScheme tests
// for, so a scheme added here is parsed as having a host as well.
int DefaultPort(const QString& scheme)
{
    if (scheme == u"http" || scheme == u"ws")
        return 80;
    if (scheme == u"https" || scheme == u"wss")
        return 443;
    if (scheme == u"ftp")
        return 21;
    return -1;
}

bool IsSlash(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Path, query and fragment of `text`; backslashes in the path are slashes,
// as in a browser's web addresses.
void SplitPathQueryFragment(QString text, AddressParts& parts)
{
    // The fragment is cut off before the query is looked for, since a question mark after the hash
    // belongs to the fragment: "a#b?c" has the fragment "b?c" and no query.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        parts.hasFragment = true;
        parts.fragment = text.mid(hash + 1);
        text.truncate(hash);
    }
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.hasQuery = true;
        parts.query = text.mid(question + 1);
        text.truncate(question);
    }
    // Done after both cuts, so backslashes in the query and fragment stay as they are.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    parts.path = text;
}

// Splits "user:password@host:port" and returns false when the port or host can't be used. Needs
// parts.scheme to be set.
bool ParseAuthority(QString authority, AddressParts& parts)
{
    // The last at sign divides, so in "a@b@host" the login is "a@b"; Compose later writes its
    // inner sign as %40.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        parts.userinfo = authority.left(at);
        authority = authority.mid(at + 1);
    }
    const qsizetype bracket = authority.lastIndexOf(QLatin1Char(']'));
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    // Colons inside the brackets of an IPv6 host aren't port separators: "[::1]" has no port,
    // "[::1]:8080" has one. With neither sign present both are -1 and the branch is skipped.
    if (colon > bracket) {
        const QString port = authority.mid(colon + 1);
        authority.truncate(colon);
        // A bare colon, as in "host:", is accepted and dropped.
        if (!port.isEmpty()) {
            bool ok = false;
            const uint number = port.toUInt(&ok);
            // toUInt accepts a leading plus sign, hence the separate test for it.
            if (!ok || number > 65535 || port.startsWith(QLatin1Char('+')))
                return false;
            if (int(number) != DefaultPort(parts.scheme))
                parts.port = QString::number(number);
        }
    }
    QString host = authority;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        parts.host = host.toLower();
        return true;
    }
    // Only a file address may do without a host.
    if (host.isEmpty())
        return parts.scheme == u"file";
    // The percent sign is among the refused characters, so a host with escapes in it fails instead
    // of being decoded.
    for (QChar c : host) {
        if (c.unicode() <= 0x20 || QStringView(u"#%/:<>?@[\\]^|").contains(c))
            return false;
    }
    // A non-ASCII host takes its ASCII (punycode) form. When toAce gives nothing, the host is
    // kept, in lower case.
    parts.host =
        QUrl::toAce(host).isEmpty() ? host.toLower() : QString::fromLatin1(QUrl::toAce(host)).toLower();
    return true;
}

// `rest` follows "scheme:" of an address with a host: leading slashes, the
// authority up to the next slash, then the path, query and fragment.
bool ParseWithAuthority(const QString& rest, AddressParts& parts)
{
    int i = 0;
    while (i < rest.size() && IsSlash(rest[i]))
        ++i;
    if (parts.scheme == u"file") {
        // "file:///path" has an empty host; "file:/path" none at all.
        if (i < 2) {
            SplitPathQueryFragment(rest, parts);
            return true;
        }
        i = 2;
    }
    int end = i;
    while (end < rest.size() && !QStringView(u"/\\?#").contains(rest[end]))
        ++end;
    if (!ParseAuthority(rest.mid(i, end - i), parts))
        return false;
    SplitPathQueryFragment(rest.mid(end), parts);
    return true;
}

bool ParseAbsolute(const QString& address, AddressParts& parts)
{
    const int length = SchemeLength(address);
    if (length < 0)
        return false;
    parts.scheme = address.left(length).toLower();
    if (!IsHierarchicalScheme(parts.scheme))
        return false;
    return ParseWithAuthority(address.mid(length + 1), parts);
}

bool IsDot(const QString& segment)
{
    return segment == u"." || segment.compare(u"%2e", Qt::CaseInsensitive) == 0;
}

bool IsDoubleDot(const QString& segment)
{
    const QString lower = segment.toLower();
    return lower == u".." || lower == u".%2e" || lower == u"%2e." || lower == u"%2e%2e";
}

// Works from left to right with `output` as a stack: "/a/b/../c" gives "/a/c". A double dot at the
// root has nothing to remove and is dropped. The result begins with a slash, so an empty path
// becomes "/".
QString RemoveDotSegments(const QString& path)
{
    const QStringList segments = path.mid(path.startsWith(QLatin1Char('/')) ? 1 : 0).split(QLatin1Char('/'));
    QStringList output;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        if (IsDoubleDot(segments[i])) {
            if (!output.isEmpty())
                output.removeLast();
            // A dot segment at the end names a directory, so an empty segment keeps the final
            // slash: "/a/b/.." gives "/a/", not "/a".
            if (last)
                output.append(QString());
        } else if (IsDot(segments[i])) {
            if (last)
                output.append(QString());
        } else {
            output.append(segments[i]);
        }
    }
    return QLatin1Char('/') + output.join(QLatin1Char('/'));
}

// UTF-8 bytes of `text`, with blanks, controls, non-ASCII and `extra`
// percent-encoded; escapes already present are kept as they are.
QString Encode(const QString& text, const char* extra)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray bytes = text.toUtf8();
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // The percent sign is in none of the sets passed as `extra`, which is how existing escapes
        // survive. Each UTF-8 byte is escaped by itself, so "é" becomes "%C3%A9".
        if (b <= 0x20 || b >= 0x7F || std::strchr(extra, ch)) {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        } else {
            out += QLatin1Char(ch);
        }
    }
    return out;
}

// Escapes of letters, digits and "-._~" in a path become the characters, as
// Chromium writes a path ("a%41b" -> "aAb"); every other escape stays.
QString UnescapeUnreserved(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == QLatin1Char('%') && i + 2 < path.size()) {
            bool ok = false;
            const int value = path.mid(i + 1, 2).toInt(&ok, 16);
            const QChar c(value);
            // An escaped slash, "%2F", fails this test and stays, since decoding it would add a
            // path segment.
            if (ok && value < 0x80 &&
                ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                 (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                 (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                 c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('~'))) {
                out += c;
                // Together with the loop's own step this passes the whole escape.
                i += 2;
                continue;
            }
        }
        out += path[i];
    }
    return out;
}

QString Compose(AddressParts parts)
{
    QString text = parts.scheme + QStringLiteral("://");
    if (!parts.userinfo.isEmpty()) {
        const qsizetype colon = parts.userinfo.indexOf(QLatin1Char(':'));
        const char* userinfoSet = "\"#<>?`{}/:;=@[\\]^|";
        // Without a colon the position is -1, for which left() returns the whole text. Only the
        // first colon divides name and password; later ones are escaped.
        text += Encode(parts.userinfo.left(colon), userinfoSet);
        if (colon >= 0)
            text += QLatin1Char(':') + Encode(parts.userinfo.mid(colon + 1), userinfoSet);
        text += QLatin1Char('@');
    }
    text += parts.host;
    if (!parts.port.isEmpty())
        text += QLatin1Char(':') + parts.port;
    // Dot segments go first, while the slashes are as written; RemoveDotSegments recognises "%2e"
    // itself, so unescaping afterwards leaves no new ones behind.
    text += UnescapeUnreserved(Encode(RemoveDotSegments(parts.path), "\"#<>?`{}|^"));
    if (parts.hasQuery)
        text += QLatin1Char('?') + Encode(parts.query, "\"#<>'");
    if (parts.hasFragment)
        text += QLatin1Char('#') + Encode(parts.fragment, "\"<>`");
    return text;
}

// `reference` (no scheme of its own, or the base's scheme without slashes)
// resolved against the parsed base.
bool ResolveRelative(const AddressParts& base, const QString& reference, AddressParts& target)
{
    target.scheme = base.scheme;
    // Two slashes name a new host. This comes before the copying below, so the base's login and
    // port don't pass to another host.
    if (reference.size() >= 2 && IsSlash(reference[0]) && IsSlash(reference[1]))
        return ParseWithAuthority(reference, target);
    target.userinfo = base.userinfo;
    target.host = base.host;
    target.port = base.port;
    // An empty reference means the base page itself, without the base's fragment; "#top" replaces
    // that fragment and keeps the query.
    if (reference.isEmpty() || reference.startsWith(QLatin1Char('#'))) {
        target.path = base.path;
        target.hasQuery = base.hasQuery;
        target.query = base.query;
        target.hasFragment = !reference.isEmpty();
        target.fragment = reference.mid(1);
        return true;
    }
    SplitPathQueryFragment(reference, target);
    if (reference.startsWith(QLatin1Char('?'))) {
        target.path = base.path;
    } else if (!target.path.startsWith(QLatin1Char('/'))) {
        // Replaces what follows the base's last slash: "/dir/page.html" with "pic.png" gives
        // "/dir/pic.png". A base with no path at all counts as "/".
        const qsizetype slash = base.path.lastIndexOf(QLatin1Char('/'));
        target.path = (slash >= 0 ? base.path.left(slash + 1) : QStringLiteral("/")) + target.path;
    }
    return true;
}

} // namespace

bool IsHierarchicalScheme(const QString& lowerCaseScheme)
{
    return DefaultPort(lowerCaseScheme) > 0 || lowerCaseScheme == u"file";
}

// On failure the result is `reference` exactly as passed in, not the cleaned text, and `resolved`
// (which may be null) stays false. An unusable base matters only to references that need one.
QString ResolveAddress(const QString& base, const QString& reference, bool* resolved)
{
    if (resolved)
        *resolved = false;
    const QString ref = CleanReference(reference);
    AddressParts baseParts;
    const bool haveBase = ParseAbsolute(CleanReference(base), baseParts);
    AddressParts target;
    const int length = SchemeLength(ref);
    if (length >= 0) {
        const QString scheme = ref.left(length).toLower();
        const QString rest = ref.mid(length + 1);
        // Addresses such as "mailto:" or "javascript:" count as resolved; only the scheme's case
        // changes, and the rest is neither parsed nor escaped.
        if (!IsHierarchicalScheme(scheme)) {
            if (resolved)
                *resolved = true;
            return scheme + QLatin1Char(':') + rest;
        }
        // "http:page.html" on an http page is relative to that page.
        const bool relative = haveBase && baseParts.scheme == scheme && !(rest.size() && IsSlash(rest[0]));
        if (relative) {
            if (!ResolveRelative(baseParts, rest, target))
                return reference;
        } else {
            // Reached with another scheme, with slashes, or without a base: "http:page.html" on an
            // https page takes "page.html" as the host.
            target.scheme = scheme;
            if (!ParseWithAuthority(rest, target))
                return reference;
        }
    } else {
        if (!haveBase || !ResolveRelative(baseParts, ref, target))
            return reference;
    }
    if (resolved)
        *resolved = true;
    return Compose(target);
}

// Gives the scheme in lower case with its colon, the form IsFollowedProtocol compares with; text
// without a scheme gives a lone colon, which matches neither protocol there.
QString ProtocolOf(const QString& address)
{
    const QString text = CleanReference(address);
    const int length = SchemeLength(text);
    if (length < 0)
        return QStringLiteral(":");
    return text.left(length).toLower() + QLatin1Char(':');
}

bool IsFollowedProtocol(const QString& protocol, bool followHttps)
{
    return protocol == QLatin1String("http:") || (followHttps && protocol == QLatin1String("https:"));
}

ScriptLinkTarget ScriptLinkAddress(const QString& href, const QString& pageAddress)
{
    ScriptLinkTarget target;
    const qsizetype open = href.indexOf(QLatin1Char('\''));
    if (open < 0)
        return target;
    target.quoted = true;
    const qsizetype start = open + 1;
    const qsizetype close = href.indexOf(QLatin1Char('\''), start + 1);
    if (close < 0)
        return target;
    target.closed = true;
    // Plain joining, without ResolveAddress: dot segments and a leading slash in the quoted text
    // stay as they are.
    target.address =
        pageAddress.left(pageAddress.lastIndexOf(QLatin1Char('/')) + 1) + href.mid(start, close - start);
    return target;
}

} // namespace crawl
