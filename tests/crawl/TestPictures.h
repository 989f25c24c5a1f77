#pragma once
// Picture files of real formats, made in the test, and a wait helper.
#include <QByteArray>
#include <QColor>

#include <functional>

namespace crawltest {

// A w x h picture in "PNG", "JPEG" or "GIF"; the colour makes files differ.
QByteArray MakePicture(const char* format, int width, int height, QColor colour = Qt::darkCyan);

// Runs the event loop until `done` answers true or `timeoutMs` passes.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace crawltest
