#include "GroupFrame.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolTip>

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

void GroupFrame::initStyleOption(QStyleOptionGroupBox* option) const
{
    QGroupBox::initStyleOption(option);
    const QString whole = option->text;
    if (whole.isEmpty())
        return;
    // The style puts the caption this far in from the left; as much is kept
    // free on the right.
    const QRect place = style()->subControlRect(QStyle::CC_GroupBox, option, QStyle::SC_GroupBoxLabel, this);
    const int room =
        width() - 2 * qMax(0, place.left()) - (place.width() - fontMetrics().horizontalAdvance(whole));
    if (place.right() < width() - qMax(0, place.left()))
        return;
    option->text = fontMetrics().elidedText(whole, Qt::ElideRight, qMax(0, room));
}

QString GroupFrame::ShownCaption() const
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return option.text;
}

QRect GroupFrame::CaptionRect() const
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
}

bool GroupFrame::event(QEvent* event)
{
    // A caption cut short shows whole over it.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (ShownCaption() != title() && CaptionRect().contains(help->pos())) {
            QToolTip::showText(help->globalPos(), title(), this);
            return true;
        }
    }
    return QGroupBox::event(event);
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
