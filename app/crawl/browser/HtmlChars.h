#pragma once
// The character classes of HTML's tokenizer, on UTF-8 bytes, for the passes
// that read a page without building it: the nesting bound and the scan.

namespace crawl::htmlchars {

inline bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace crawl::htmlchars
