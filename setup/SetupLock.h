#pragma once
// One Setup at a time per product: an install and a removal, or two of
// either, would each report success over the other's work. The lock is a
// file lock the system drops when the process ends, however it ends, so a
// killed Setup never leaves it held.
#include <QString>

namespace setup {

class SetupLock {
public:
    explicit SetupLock(const QString& product);
    ~SetupLock();
    SetupLock(const SetupLock&) = delete;
    SetupLock& operator=(const SetupLock&) = delete;

    // True when this process now holds the lock; false while another Setup
    // of the product runs.
    bool TryAcquire();
    QString LockPath() const { return m_Path; }
    // What the second Setup says.
    static QString BusyMessage(const QString& product);

    // True while a copy of the program `product` runs: its one-copy lock
    // names a process that is alive. The lock is only read, never taken.
    static bool ProductRunning(const QString& product);

private:
    QString m_Path;
    int m_Fd = -1;
};

} // namespace setup
