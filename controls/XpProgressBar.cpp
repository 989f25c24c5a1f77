/*
 * Draws the bar from a cached pixmap instead of painting each block anew. SetLook and resizeEvent
 * drop the cache by making it null, and the next paintEvent has BuildStrip render it again for the
 * current look and height. The value and range live in QProgressBar; painting turns them into a
 * pixel width and tiles blocks under a clip of that width.
 */
#include "XpProgressBar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace controls {

namespace {

QColor BlockColor(XpProgressBar::Look look)
{
    switch (look) {
    case XpProgressBar::Look::Green:
        return QColor(0x2f, 0xb3, 0x4a);
    case XpProgressBar::Look::Blue:
        return QColor(0x31, 0x6a, 0xc5);
    case XpProgressBar::Look::Silver:
        return QColor(0x8c, 0x92, 0x9c);
    }
    return Qt::darkGreen;
}

} // namespace

XpProgressBar::XpProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    setMinimumHeight(8);
}

void XpProgressBar::SetValue(int value)
{
    setValue(std::clamp(value, minimum(), maximum()));
}

void XpProgressBar::SetLook(Look look)
{
    m_Look = look;
    m_Strip = QPixmap();
    update();
}

void XpProgressBar::resizeEvent(QResizeEvent* event)
{
    m_Strip = QPixmap();
    QProgressBar::resizeEvent(event);
}

void XpProgressBar::BuildStrip()
{
    const int h = std::max(1, height() - 4);
    // Blocks are about two thirds as wide as high, plus a gap: a bar 20 pixels high gives h = 16
    // and cells of 12. The minimum of 4 keeps the divisor in paintEvent above zero.
    m_CellWidth = std::max(4, h * 2 / 3 + 2);
    m_Strip = QPixmap(2 * m_CellWidth, h);
    m_Strip.fill(Qt::transparent);
    QPainter painter(&m_Strip);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = BlockColor(m_Look);
    QLinearGradient shine(0, 0, 0, h);
    shine.setColorAt(0.0, base.lighter(170));
    shine.setColorAt(0.45, base);
    shine.setColorAt(1.0, base.darker(130));
    QPainterPath block;
    block.addRoundedRect(QRectF(m_CellWidth + 1, 0.5, m_CellWidth - 2.5, h - 1), 1.5, 1.5);
    painter.fillPath(block, shine);
}

void XpProgressBar::paintEvent(QPaintEvent*)
{
    if (m_Strip.isNull())
        BuildStrip();
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setPen(QColor(0x9d, 0xa5, 0xb0));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(frame, 3, 3);

    const int span = maximum() - minimum();
    const double part = span > 0 ? double(value() - minimum()) / span : 0.0;
    const int inner = width() - 4;
    const int filled = int(inner * std::clamp(part, 0.0, 1.0));
    // Rounded up so that the last block is drawn in part: with 50 pixels filled and cells of 12,
    // five blocks cover 60 and the clip cuts them at 50.
    const int cells = (filled + m_CellWidth - 1) / m_CellWidth;
    painter.setClipRect(QRect(2, 2, filled, height() - 4));
    for (int i = 0; i < cells; ++i)
        painter.drawPixmap(QPoint(2 + i * m_CellWidth, 2), m_Strip,
                           QRect(m_CellWidth, 0, m_CellWidth, m_Strip.height()));
}

} // namespace controls
