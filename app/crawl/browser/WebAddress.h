#pragma once
// Address text as a web browser's document model gives it: an element's
// href or src resolved against the page, scheme and host in lower case,
// default ports dropped, the characters the browser escapes percent-encoded
// and the escapes the page wrote kept as the browser keeps them (Chromium
// writes "%41" in a path as "A" but keeps "%28" and "%20"; a QUrl round trip
// changes more). The picture file names of the crawl are cut from these
// texts, so they must match the browser's to the character.
#include <QString>

namespace crawl {

// `reference` (an attribute value as written) resolved against the absolute
// address `base`. A reference with a scheme of its own that is not a web
// scheme ("javascript:", "mailto:") keeps its text, with the scheme in lower
// case. A reference that cannot be resolved is returned as written, as a
// browser's href does, and `resolved` (when given) is set false.
QString ResolveAddress(const QString& base, const QString& reference, bool* resolved = nullptr);

// An absolute address in the browser's form ("HTTP://Host" -> "http://host/").
inline QString NormalizeAddress(const QString& address)
{
    return ResolveAddress(QString(), address);
}

// The scheme of an address with its colon, in lower case ("http:",
// "javascript:"); ":" when the text has no scheme.
QString ProtocolOf(const QString& address);

// The page a "javascript:" link opens, as the crawl and the link analyzer read
// it: the link's first single-quoted argument (the character right after the
// opening quote always belongs to it), taken relative to the folder of
// `pageAddress`. `quoted` is false when the link has no quote at all;
// `closed` is false when the quote is never closed (no address then).
struct ScriptLinkTarget {
    bool quoted = false;
    bool closed = false;
    QString address;
};
ScriptLinkTarget ScriptLinkAddress(const QString& href, const QString& pageAddress);

// True for the schemes whose addresses have a host and a path: http, https,
// ftp, ws, wss and file.
bool IsHierarchicalScheme(const QString& lowerCaseScheme);

// Whether a link with this protocol (as ProtocolOf gives it, "http:") is a
// page the crawl follows: "http:" always, "https:" when `followHttps` is set.
// The crawl and the link analyzer both decide by it.
bool IsFollowedProtocol(const QString& protocol, bool followHttps);

} // namespace crawl
