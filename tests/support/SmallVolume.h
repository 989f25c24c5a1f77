#pragma once
// A small volume of its own for full-disk tests: a tmpfs of a given size
// mounted on a temporary folder, unmounted again when the object goes. Mounting
// needs root (as on the build machines); where it is refused, Available() is
// false and the test skips with Reason().
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class SmallVolume {
public:
    explicit SmallVolume(qint64 bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool Available() const { return m_Mounted; }
    QString Reason() const { return m_Reason; }
    // The mount point, no trailing separator.
    QString Path() const { return m_Folder.path(); }
    // Fills the volume with a file until `leave` bytes or fewer are free.
    bool FillLeaving(qint64 leave, const QString& name = QStringLiteral("filler"));
    // Removes the filler file again.
    void FreeFiller(const QString& name = QStringLiteral("filler"));

private:
    QTemporaryDir m_Folder;
    bool m_Mounted = false;
    QString m_Reason;
};

} // namespace testsupport

// Skips the current test when no small volume can be mounted here.
#define SKIP_WITHOUT_SMALL_VOLUME(volume)                                                                    \
    if (!(volume).Available())                                                                               \
    GTEST_SKIP() << "no small volume can be mounted here: " << (volume).Reason().toStdString()
