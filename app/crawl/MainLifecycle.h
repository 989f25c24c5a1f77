#pragma once
// The rules of the main window's start and end that need no widget: the
// close request another program leaves in the registry, the save folder
// that must exist before anything else runs, and the emptying of the
// target folder's Trash folder at exit.
#include <QString>
#include <functional>

namespace MainLifecycle {

// "CloseNow" under the settings root's \Settings key.
void DeleteCloseRequest();
// True when "CloseNow" reads as true: "True" in any letter case, or a
// number other than 0. Anything else, a missing value included, is false.
bool CloseRequested();
bool ReadsAsTrue(const QString& text);

// Makes sure the target folder exists: creates it, and while that fails asks
// "<product> cannot create a Temp Folder under <folder>" with Retry and
// Cancel. False when the user chose Cancel: the program must end at once.
bool EnsureSaveFolder(const QString& folder);

// Deletes the files of the target folder's "Trash" folder one by one,
// errors ignored. After each, `progress` gets "Trash... n%"; the event loop
// gets a turn whenever n has grown. With no files the text is "Trash... 100%".
// Returns the number of files deleted.
int EmptyTrash(const QString& targetFolder, const std::function<void(const QString&)>& progress);

} // namespace MainLifecycle
