#include "app/crawl/browser/HtmlDocument.h"

namespace crawl {

HtmlElement HtmlElement::Image(const QString& src)
{
    HtmlElement element;
    element.kind = Kind::Image;
    element.tagName = QStringLiteral("img");
    element.src = src;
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

HtmlElement HtmlElement::OtherKind(const QString& tagName)
{
    HtmlElement element;
    element.tagName = tagName;
    return element;
}

const HtmlElement* ElementCollection::item(int index) const
{
    if (index < 0 || index >= m_Items.size() || !m_Items[index].has_value())
        return nullptr;
    return &*m_Items[index];
}

} // namespace crawl
