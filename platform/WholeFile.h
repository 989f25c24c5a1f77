#pragma once
// Writes a file whole or not at all.
//
// The bytes go to a new temporary file beside the target; only after every
// write, the flush and (by default) the sync have succeeded is it renamed over
// the target. On any failure the temporary file is removed and the target stays
// exactly as it was. QSaveFile is not used for this: on Qt 6.4 its commit()
// reports success after its final flush failed with ENOSPC and renames the
// short temporary file into place. A short write counts as a full disk.
//
// The target itself is replaced: when it is a symbolic link, the link is
// replaced by the new file, nothing is written through it. An existing target's
// permission bits are kept; a new file gets 0666 (or the mode given) less the
// user's umask, as open() applies it: the process's umask is never changed.
#include <QByteArray>
#include <QString>

namespace platform {

class WholeFileWriter {
public:
    enum class Durability {
        Sync,   // fsync the file and its folder: the new contents survive a power cut
        Rename, // rename only: the file is whole after a crash, may be the old one
    };

    explicit WholeFileWriter(const QString& target, Durability durability = Durability::Sync);
    ~WholeFileWriter(); // discards whatever was not committed
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Permission bits for a target that does not exist yet, less the umask
    // (default 0666).
    void SetNewFileMode(unsigned mode);

    // Creates the temporary file. False (with ErrorString) when it cannot.
    bool Open();
    // Appends bytes. Once a write failed, every later call returns false.
    bool Write(const QByteArray& bytes);
    bool Write(const char* data, qint64 size);
    // Flushes, syncs and renames into place. False when anything failed; the
    // target is then untouched and the temporary file gone.
    bool Commit();
    // Drops the temporary file; the target stays as it was.
    void Discard();

    bool IsOpen() const { return m_Fd >= 0; }
    bool Failed() const { return m_Failed; }
    // The failure was a full volume or an exhausted quota (ENOSPC, EDQUOT, or
    // a write that stored fewer bytes than it was given).
    bool DiskFull() const { return m_DiskFull; }
    QString ErrorString() const { return m_Error; }
    QString Target() const { return m_Target; }

private:
    bool Flush();
    void Fail(int errorNumber, const QString& what);

    QString m_Target;
    QString m_Temp;
    Durability m_Durability;
    unsigned m_NewFileMode = 0666;
    int m_Fd = -1;
    bool m_Failed = false;
    bool m_DiskFull = false;
    QString m_Error;
    QByteArray m_Buffer;
};

// One-call form: writes `bytes` as the whole new contents of `path`.
bool WriteWholeFile(const QString& path, const QByteArray& bytes,
                    WholeFileWriter::Durability durability = WholeFileWriter::Durability::Sync,
                    QString* error = nullptr, bool* diskFull = nullptr);

// Creates a file that did not exist, named by `pattern` with the six 'X'
// before its last `suffixLength` characters replaced by random letters and
// digits (the name is written back into `pattern`). Unlike mkostemps, which
// makes every file 0600, the file gets `mode` less the umask, as open()
// applies it. Answers a descriptor open for reading and writing, closed on
// exec, or -1 with errno set.
int CreateUniqueFile(QByteArray& pattern, int suffixLength, unsigned mode = 0666);

// True for errno values that mean the volume or the user's quota is full.
bool IsDiskFullError(int errorNumber);

} // namespace platform
