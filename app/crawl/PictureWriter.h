#pragma once
// Where the picture fetcher writes a body: a temporary file beside the
// target that replaces the target in one rename once the whole body is
// written. Until then the target keeps what it had; a writer given up (or
// destroyed) leaves no temporary file behind.
#include <QString>

#include <memory>

class QByteArray;
class QSaveFile;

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
    Result Failure() const;

    std::unique_ptr<QSaveFile> m_File;
};

} // namespace crawl
