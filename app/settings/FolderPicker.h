#pragma once
// The two folder pickers of the main program, on Qt's own folder dialog (so
// that they look and behave the same on every desktop and can be driven by
// tests). Both answer the chosen folder without a trailing separator, or
// the empty text when the user cancels.
#include <QString>

class QWidget;

namespace DesktopIntegration {

// The plain picker: `title` over the folders, starting where the dialog
// last was.
QString PickFolder(QWidget* owner, const QString& title);

// The picker of the location menu editor: starts at `initialFolder` when it
// is not empty, shows the path of the selected folder, and offers to create
// a typed folder that does not exist yet ("The Path You Typed Does Not
// Exist!" / "Would you like to create it?"), made with CreateFolderChain.
// `extraFlags` 0x10 asks for the typed-name field; it is always there.
QString PickFolderEx(QWidget* owner, const QString& title, int extraFlags, const QString& initialFolder);

} // namespace DesktopIntegration
