#pragma once
// The Windows services that replacing a file in use at the next start of the
// system needs: environment variables, 8.3 short names and the delayed move.
// This system has none of them, so no implementation is installed here and
// callers take the native route; a Windows build installs the Win32 one, and
// tests install a simulated one.
#include <QString>

namespace platform {

class IWindowsRestart {
public:
    virtual ~IWindowsRestart() = default;
    // An environment variable of the Windows process ("OS", "WinDir"); "" when unset.
    virtual QString Environment(const QString& name) const = 0;
    // GetShortPathName: the 8.3 form of an existing path; "" when it does not exist.
    virtual QString ShortPathName(const QString& path) const = 0;
    // MoveFileEx: with MOVEFILE_DELAY_UNTIL_REBOOT the move is recorded for the
    // next start; an empty `newName` asks for `existing` to be deleted then.
    virtual bool MoveFileEx(const QString& existing, const QString& newName, unsigned flags) = 0;
    // The folder the program runs in (its current folder).
    virtual QString CurrentFolder() const = 0;
};

inline constexpr unsigned MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr unsigned MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

// The Windows services in force, or null where the system is not Windows.
IWindowsRestart* WindowsRestart();
// Installs `services` (not owned); nullptr returns to the native route.
void SetWindowsRestart(IWindowsRestart* services);

} // namespace platform
