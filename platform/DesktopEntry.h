#pragma once
// freedesktop.org desktop entries: the menu entries, desktop icons and
// autostart entries that stand in for Windows shortcut files.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace platform {

// The Exec value that runs `program` with `arguments`: every part quoted and
// escaped, so that no space, quote, "$", "%" or backslash in a path changes
// what is run (the value is also escaped as a desktop-entry string).
QString DesktopExecLine(const QString& program, const QStringList& arguments);

// A value escaped as a desktop-entry string (backslash, line breaks, tabs).
QString DesktopStringValue(const QString& value);

// Writes `path` as a "[Desktop Entry]" group holding `keys` in order (their
// values already escaped), replacing any earlier file whole, and marks it
// executable, as desktops ask of launchers they trust. False when it could
// not be written.
bool WriteDesktopEntry(const QString& path, const QList<QPair<QString, QString>>& keys);

// The keys of the "[Desktop Entry]" group of `path`, values unescaped as
// strings; empty when the file cannot be read.
QList<QPair<QString, QString>> ReadDesktopEntry(const QString& path);

// Splits an Exec value (as ReadDesktopEntry gives it) into the program and
// its arguments, undoing the quoting of DesktopExecLine.
QStringList SplitDesktopExec(const QString& exec);

} // namespace platform
