/*
 * Holds the installed desktop service as an unowned pointer and falls back to one whose Open
 * always returns false.
 */
#include "Desktop.h"

namespace platform {

namespace {
class NoDesktop final : public IDesktop {
public:
    bool Open(const QString&) override { return false; }
};
NoDesktop g_none;
IDesktop* g_desktop = nullptr;
} // namespace

IDesktop& Desktop()
{
    return g_desktop ? *g_desktop : g_none;
}
void SetDesktop(IDesktop* desktop)
{
    g_desktop = desktop;
}

} // namespace platform
