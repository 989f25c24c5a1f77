/*
 * Builds a small frameless window of fixed size that stays on top and shows one centred line of
 * text in the middle of the primary screen. The text lives in the label alone and is set and read
 * back there.
 */
#include "frmSplash.h"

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
    // Showing the window leaves the focus where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    lblExit = new QLabel(QStringLiteral("Exiting"), this);
    lblExit->setObjectName(QStringLiteral("lblExit"));
    lblExit->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblExit);
    setStyleSheet(QStringLiteral("frmSplash { border: 1px solid palette(dark); }"));
    // Comes before the move, because the centring reads width() and height().
    setFixedSize(Twips::ToPixels(DesignWidth), Twips::ToPixels(DesignHeight));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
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
