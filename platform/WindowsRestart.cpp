/*
 * Holds the process-wide pointer to the installed services, null until one is set.
 */
#include "WindowsRestart.h"

namespace platform {

namespace {
IWindowsRestart* g_services = nullptr;
} // namespace

IWindowsRestart* WindowsRestart()
{
    return g_services;
}

void SetWindowsRestart(IWindowsRestart* services)
{
    g_services = services;
}

} // namespace platform
