#include "GroupFrame.h"

#include <QPainter>

namespace controls {

GroupFrame::GroupFrame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void GroupFrame::SetBorderVisible(bool visible)
{
    if (m_BorderVisible == visible)
        return;
    m_BorderVisible = visible;
    update();
}

void GroupFrame::SetBackColor(const QColor& color)
{
    m_BackColor = color;
    update();
}

void GroupFrame::paintEvent(QPaintEvent* event)
{
    // The fill is painted here rather than through the palette so that the
    // caption and outline keep the style's own colours.
    if (m_BackColor.isValid()) {
        QPainter painter(this);
        painter.fillRect(rect(), m_BackColor);
    }
    if (m_BorderVisible)
        QGroupBox::paintEvent(event);
}

} // namespace controls
