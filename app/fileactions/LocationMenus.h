#pragma once
// The location entries behind the move and copy menus: one folder with one
// hot-key character each, kept as string values under the settings root's
// \Settings\Menus key (value name = folder, data = the hot key's character
// code as decimal text). This is the registry side only; the main window
// turns the entries into menu items and the editor edits them.
#include <QList>
#include <QString>

namespace fileactions {

struct LocationEntry {
    QString Folder;
    int HotKey = 0; // character code of 0-9 or A-Z; 0 while the entry has none
    bool operator==(const LocationEntry&) const = default;
};

namespace LocationMenus {

// "Software\Tarnwell\Vollmark\Settings\Menus" under HKEY_CURRENT_USER.
QString MenusKey();

// Every string value of the Menus key, in the order the registry lists
// them; empty when the key is missing. The hot key is the number the data
// begins with (0 when it begins with none).
QList<LocationEntry> LoadLocations();

// Deletes the whole Menus key, then writes one value per entry in order
// (nothing in a run started on defaults).
// A folder given twice keeps one value, with the later entry's hot key.
void SaveLocations(const QList<LocationEntry>& entries);

// The code a typed character stands for as a hot key: the upper-case code of
// a digit or a letter A to Z, else 0.
int HotKeyCode(QChar typed);
bool IsHotKey(int code);
// The character a hot-key code shows in the menus ("?" for a code that is
// no hot key, so that a damaged value can neither fire nor be mistaken for one).
QChar HotKeyChar(int code);

// The menu captions of an entry: "A - Move to <folder>" and
// "Shift A - Copy to <folder>".
QString MoveCaption(const LocationEntry& entry);
QString CopyCaption(const LocationEntry& entry);

} // namespace LocationMenus
} // namespace fileactions
