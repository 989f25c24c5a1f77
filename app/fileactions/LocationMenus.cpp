/*
 * Turns the move and copy locations into registry values and back, and typed characters into
 * hot-key codes and menu captions. Loading takes each row's folder and the number at the start of
 * its data, while saving replaces the stored set as a whole. Nothing is cached here, so each load
 * goes to the registry again.
 */
#include "LocationMenus.h"

#include "app/settings/RegistrySettings.h"
#include "registry/FullRegistry.h"

namespace fileactions::LocationMenus {

namespace {

// The number the text begins with, after leading blanks; 0 when none.
int LeadingNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    // Stopping at nine digits keeps the value within an int: "65 x" gives 65, "x65" gives 0.
    while (end < trimmed.size() && end < 9 && trimmed.at(end).isDigit())
        ++end;
    return end == 0 ? 0 : trimmed.left(end).toInt();
}

} // namespace

QString MenusKey()
{
    return basRegistrySettings::SettingsRoot() + QStringLiteral("\\Settings\\Menus");
}

QList<LocationEntry> LoadLocations()
{
    QList<LocationEntry> entries;
    const FullRegistry::ValueTable values =
        FullRegistry::GetRegStrings(FullRegistry::HKEY_CURRENT_USER, MenusKey());
    for (const QStringList& row : values)
        if (row.size() >= 2)
            entries.append({row.at(0), LeadingNumber(row.at(1))});
    return entries;
}

void SaveLocations(const QList<LocationEntry>& entries)
{
    // A run on default settings leaves the store's menus as they are.
    if (basRegistrySettings::StartedOnDefaults())
        return;
    // Clearing first is what drops removed folders, since the loop below writes only the entries
    // still in the list.
    FullRegistry::DeleteRegEntry(FullRegistry::HKEY_CURRENT_USER, MenusKey(), QString());
    for (const LocationEntry& entry : entries)
        FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, MenusKey(), entry.Folder,
                                  QString::number(entry.HotKey));
}

int HotKeyCode(QChar typed)
{
    // Typing "a" gives 65, the code of "A"; an accented letter falls outside both ranges and gives
    // 0.
    const QChar upper = typed.toUpper();
    const char16_t c = upper.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ? int(c) : 0;
}

bool IsHotKey(int code)
{
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z');
}

QChar HotKeyChar(int code)
{
    return IsHotKey(code) ? QChar(code) : QLatin1Char('?');
}

QString MoveCaption(const LocationEntry& entry)
{
    return HotKeyChar(entry.HotKey) + QStringLiteral(" - Move to ") + entry.Folder;
}

QString CopyCaption(const LocationEntry& entry)
{
    return QStringLiteral("Shift ") + HotKeyChar(entry.HotKey) + QStringLiteral(" - Copy to ") + entry.Folder;
}

} // namespace fileactions::LocationMenus
