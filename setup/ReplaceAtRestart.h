#pragma once
// Replacement of a file that is in use (a running program) when it cannot be
// written in place. Here a replacement is written beside the destination and
// renamed over it, which the system allows even for a running program: the
// running copy keeps its old file until it ends, and the next start gets
// the new one.
#include <QString>

// Puts `source`'s bytes and permissions in place of `destination`; the source
// stays where it is. False when the replacement could not be made.
bool ReplaceFileAtRestart(const QString& source, const QString& destination);
