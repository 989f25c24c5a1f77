#pragma once
// Where the picture fetcher writes a body: a temporary file beside the
// target (an unnamed one where the file system has them) that becomes the
// target in one step once the whole body is written (linked under the
// target's name when there is no such file yet, renamed over it when there
// is). Either step is whole against a crash of the program; the file is not
// synced to the disk first, as a picture is cheap to fetch again and a sync
// costs some milliseconds per picture. Until then the target keeps what it
// had; a writer given up (or destroyed) leaves no temporary file behind.
//
// Every write is checked to its last byte: a write that stores fewer bytes
// than it was given counts as a full volume, as does ENOSPC or an exhausted
// quota, so the caller can ask its low-disk question.
#include <QString>

class QByteArray;

namespace crawl {

class PictureWriter {
public:
    enum class Result {
        Ok,
        DiskFull, // the volume has no room left
        Failed,   // any other failure to create, write or rename
    };

    PictureWriter();
    virtual ~PictureWriter();
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    virtual Result Open(const QString& target);
    virtual Result Write(const QByteArray& bytes);
    // Puts the written body in the target's place.
    virtual Result Commit();
    // Gives the body up and removes the temporary file.
    virtual void Discard();

private:
    Result Fail(int errorNumber);

    int m_Fd = -1;
    QString m_Temp;
    QString m_Target;
};

} // namespace crawl
