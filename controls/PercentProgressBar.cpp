/*
 * Paints in layers: base fill, highlighted share, outline, then the percentage twice, the second
 * pass clipped to the filled share so that the digits change colour exactly at its edge. SetValue
 * stores the bounded value and schedules a repaint; paintEvent reads it.
 */
#include "PercentProgressBar.h"

#include <QPainter>

namespace controls {

PercentProgressBar::PercentProgressBar(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void PercentProgressBar::SetValue(int value)
{
    value = qBound(0, value, 100);
    if (value == m_Value)
        return;
    m_Value = value;
    update();
}

QSize PercentProgressBar::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("100%")) * 3, fontMetrics().height() + 4};
}

void PercentProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(frame, palette().base());
    QRect filled = frame.adjusted(1, 1, 0, 0);
    // The outline takes one pixel on each side, so a control 202 pixels wide has 200 to fill, and
    // a value of 50 fills 100.
    filled.setWidth(int(double(frame.width() - 1) * m_Value / 100.0));
    painter.fillRect(filled, palette().highlight());
    painter.setPen(palette().mid().color());
    painter.drawRect(frame);
    // The text in the highlighted text colour over the filled share, in the
    // normal one over the rest.
    painter.setPen(palette().text().color());
    painter.drawText(frame, Qt::AlignCenter, Text());
    painter.setClipRect(filled);
    painter.setPen(palette().highlightedText().color());
    painter.drawText(frame, Qt::AlignCenter, Text());
}

} // namespace controls
