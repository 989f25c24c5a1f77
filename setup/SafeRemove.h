#pragma once
// Deletion that cannot be led astray: every path is walked down from a base
// folder, each folder below it opened without following a link, and the
// entry is deleted relative to the folder that holds it, so that a link
// put in the place of a folder, before or during the removal, can never
// take a deletion outside. A link in a file's place goes as a link; a link
// in a folder's place stays, and so does whatever it leads to.
#include <QString>

namespace setup {

enum class RemoveOutcome {
    Removed,
    Missing, // nothing there
    InLink,  // a folder on the way is a symbolic link (or no folder)
    Kept,    // a folder not empty, a link where a folder was, a folder where a file was
    Failed,  // the system refused; the reason is in `error`
};

// Removes the file `path`, which lies below `base`.
RemoveOutcome RemoveFileBelow(const QString& base, const QString& path, int* error = nullptr);
// Removes the folder `path` (below `base`) when it is empty; a symbolic
// link in its place stays.
RemoveOutcome RemoveEmptyFolderBelow(const QString& base, const QString& path, int* error = nullptr);
// Removes the folder `path` (below `base`) with everything in it; links in
// it go as links, never followed. Removed when all of it went.
RemoveOutcome RemoveTreeBelow(const QString& base, const QString& path, int* error = nullptr);

} // namespace setup
