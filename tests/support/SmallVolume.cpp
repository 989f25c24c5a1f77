/*
 * Mounts a tmpfs on a temporary folder and fills it to a chosen level. The constructor either
 * mounts or leaves a reason, and the destructor unmounts only what was mounted.
 */
#include "SmallVolume.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testsupport {

SmallVolume::SmallVolume(qint64 bytes)
{
    if (!m_Folder.isValid()) {
        m_Reason = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(m_Folder.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        m_Reason = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_Mounted = true;
}

SmallVolume::~SmallVolume()
{
    // Runs before m_Folder is destroyed, so the folder is no longer a mount point when it is
    // removed. MNT_DETACH works even while files are open.
    if (m_Mounted)
        ::umount2(QFile::encodeName(m_Folder.path()).constData(), MNT_DETACH);
}

bool SmallVolume::FillLeaving(qint64 leave, const QString& name)
{
    QFile filler(Path() + QLatin1Char('/') + name);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray block(4096, 'x');
    for (;;) {
        struct statvfs st {};
        if (::statvfs(QFile::encodeName(Path()).constData(), &st) != 0)
            return false;
        const qint64 free = qint64(st.f_bavail) * qint64(st.f_frsize);
        if (free <= leave)
            return true;
        // With 12288 bytes free and 6000 to leave, the chunks are 4096 and then 2192 bytes.
        const qint64 chunk = qMin<qint64>(block.size(), free - leave);
        // The flush lets the next statvfs count these bytes.
        if (filler.write(block.constData(), chunk) != chunk || !filler.flush())
            return true; // the volume is full
    }
}

void SmallVolume::FreeFiller(const QString& name)
{
    QFile::remove(Path() + QLatin1Char('/') + name);
}

} // namespace testsupport
