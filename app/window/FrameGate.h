#pragma once
// Lets a piece of the window's work through at most once per frame. While a
// crawl runs, the window is asked to repaint and to show new status texts
// after every picture; doing either each time costs more than the crawl.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

class FrameGate {
public:
    // `later` runs at the end of a frame in which a request was refused; it
    // asks again, and that request passes.
    FrameGate(QObject* context, int frameMs, std::function<void()> later)
        : m_Context(context), m_FrameMs(frameMs), m_Later(std::move(later))
    {
    }

    // True when the work may be done now (a new frame begins); false when it
    // waits for the end of this frame.
    bool Request()
    {
        if (m_Waiting)
            return false;
        if (m_Open || !m_Last.isValid() || m_Last.elapsed() >= m_FrameMs) {
            m_Open = false;
            m_Last.start();
            return true;
        }
        m_Waiting = true;
        QTimer::singleShot(int(m_FrameMs - m_Last.elapsed()), m_Context, [this] {
            m_Waiting = false;
            m_Open = true;
            m_Later();
        });
        return false;
    }

private:
    QObject* m_Context;
    qint64 m_FrameMs;
    std::function<void()> m_Later;
    QElapsedTimer m_Last;
    bool m_Waiting = false;
    bool m_Open = false;
};
