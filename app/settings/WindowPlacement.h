#pragma once
// Where the program's smaller windows open: centred on the window they
// belong to, and wholly on that window's screen.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

// The part of `screen` a window may take (its available area), or an empty
// rectangle when there is no screen.
inline QRect Area(const QScreen* screen)
{
    return screen ? screen->availableGeometry() : QRect();
}

// `place` moved (and, when larger, cut down) so that it lies wholly in `area`.
inline QRect Inside(QRect place, const QRect& area)
{
    if (area.isEmpty())
        return place;
    place.setWidth(qMin(place.width(), area.width()));
    place.setHeight(qMin(place.height(), area.height()));
    if (place.right() > area.right())
        place.moveRight(area.right());
    if (place.bottom() > area.bottom())
        place.moveBottom(area.bottom());
    if (place.left() < area.left())
        place.moveLeft(area.left());
    if (place.top() < area.top())
        place.moveTop(area.top());
    return place;
}

// Centres `window` on `over` (its frame on the other's frame), kept on the
// screen `over` stands on.
inline void CentreOn(QWidget* window, const QWidget* over)
{
    if (!window || !over)
        return;
    const QRect target = over->isVisible() ? over->frameGeometry() : over->geometry();
    // The frame around the window's client area, when the window has been shown.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    QRect place(QPoint(0, 0), window->size() + frame);
    place.moveCenter(target.center());
    const QScreen* screen = over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    place = Inside(place, Area(screen));
    window->move(place.topLeft());
}

} // namespace WindowPlacement
