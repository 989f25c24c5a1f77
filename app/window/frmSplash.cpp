/*
 * Shows one centred line of text in a frameless window whose size and place are settled once, in
 * the constructor. SetText changes only the label, so a text wider than the ones measured there
 * would not enlarge the window.
 */
#include "app/window/frmSplash.h"

#include "controls/Twips.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace Twips = controls::Twips;

frmSplash::frmSplash(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    lblExit = new QLabel(QStringLiteral("Exiting"), this);
    lblExit->setObjectName(QStringLiteral("lblExit"));
    lblExit->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblExit);
    setStyleSheet(QStringLiteral("frmSplash { border: 1px solid palette(dark); }"));
    // The designed width, or more where the font needs it: the longest text
    // the window shows must fit whole.
    int textWidth = 0;
    for (const char* longest : {"Exiting", "Saving... 100%", "Trash... 100%", "Saving Old... 100%"})
        textWidth = qMax(textWidth, lblExit->fontMetrics().horizontalAdvance(QLatin1String(longest)));
    const QMargins margins = layout->contentsMargins();
    // At 96 dpi, 1455 twips are 97 pixels; a text of 90 with margins of 9 on each side needs 90 +
    // 18 + 8 = 116, so the text wins.
    const int shownWidth =
        qMax(Twips::ToPixels(DesignWidth), textWidth + margins.left() + margins.right() + 8);
    const int shownHeight =
        qMax(Twips::ToPixels(DesignHeight), lblExit->sizeHint().height() + margins.top() + margins.bottom());
    setFixedSize(shownWidth, shownHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // move takes the top left corner, hence half the size off the centre; the fixed size must
        // already be set.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void frmSplash::SetText(const QString& text)
{
    lblExit->setText(text);
}

QString frmSplash::Text() const
{
    return lblExit->text();
}
