#pragma once
// Opens files and addresses through the desktop (xdg-open and friends).
#include "platform/Desktop.h"

namespace platform {

class DesktopServices final : public IDesktop {
public:
    bool Open(const QString& fileOrAddress) override;
};

} // namespace platform
