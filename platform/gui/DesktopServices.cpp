#include "DesktopServices.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace platform {

bool DesktopServices::Open(const QString& fileOrAddress)
{
    // An absolute path is a local file; anything else must be a full address.
    const QUrl url = QDir::isAbsolutePath(fileOrAddress) ? QUrl::fromLocalFile(fileOrAddress)
                                                         : QUrl(fileOrAddress, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace platform
