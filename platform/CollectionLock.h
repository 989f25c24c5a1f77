#pragma once
// One writer per collection: the program that writes a target folder holds
// an exclusive lock on a hidden file in that folder for as long as it works
// there. The lock is an open-file-description lock of the kernel, so it ends
// with the process that holds it however that ends: a killed program never
// blocks the next one. It names the folder, not the program, so two
// programs (the window and the headless crawl, or two of either) on one
// folder meet, while programs on two folders never do.
#include <QString>

namespace platform {

class CollectionLock {
public:
    static constexpr const char* kFileName = ".Vollmark.lock";

    enum class Result {
        Owned,       // this object holds the folder's lock now
        Busy,        // another holder has it
        Unavailable, // no lock can be kept there (no such folder, read-only)
    };

    CollectionLock() = default;
    ~CollectionLock();
    CollectionLock(const CollectionLock&) = delete;
    CollectionLock& operator=(const CollectionLock&) = delete;

    // Takes the lock of `folder`. The lock held until now is let go only
    // once the new one is owned (or cannot be kept at all); holding the
    // folder already is Owned.
    Result Acquire(const QString& folder);
    void Release();
    bool Owns() const { return m_Fd >= 0; }
    // The folder whose lock is held; empty when none.
    QString Folder() const { return m_Folder; }

    // True when some holder, this process included, has the lock of
    // `folder`; asks without taking it.
    static bool IsHeld(const QString& folder);
    // The same folder, whatever its spelling (a trailing separator, links).
    static bool SameFolder(const QString& a, const QString& b);

private:
    int m_Fd = -1;
    QString m_Folder;
};

} // namespace platform
