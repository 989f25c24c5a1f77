#pragma once
// Opening files and addresses with the desktop's default application.
#include <QString>

namespace platform {

class IDesktop {
public:
    virtual ~IDesktop() = default;
    // Opens a file path or an address ("http://...", "file:...").
    virtual bool Open(const QString& fileOrAddress) = 0;
};

// The desktop service in force; never null. Without an installed one, opening fails.
IDesktop& Desktop();
void SetDesktop(IDesktop* desktop);

} // namespace platform
