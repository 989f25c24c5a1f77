#include "PictureWriter.h"

#include <QSaveFile>

namespace crawl {

PictureWriter::PictureWriter() = default;

PictureWriter::~PictureWriter()
{
    Discard();
}

PictureWriter::Result PictureWriter::Failure() const
{
    // QFile reports ENOSPC as a resource error.
    return m_File && m_File->error() == QFileDevice::ResourceError ? Result::DiskFull : Result::Failed;
}

PictureWriter::Result PictureWriter::Open(const QString& target)
{
    m_File = std::make_unique<QSaveFile>(target);
    if (!m_File->open(QIODevice::WriteOnly)) {
        const Result result = Failure();
        m_File.reset();
        return result;
    }
    return Result::Ok;
}

PictureWriter::Result PictureWriter::Write(const QByteArray& bytes)
{
    if (!m_File)
        return Result::Failed;
    if (m_File->write(bytes) != bytes.size())
        return Failure();
    return Result::Ok;
}

PictureWriter::Result PictureWriter::Commit()
{
    if (!m_File)
        return Result::Failed;
    const bool committed = m_File->commit();
    const Result result = committed ? Result::Ok : Failure();
    m_File.reset();
    return result;
}

void PictureWriter::Discard()
{
    if (m_File) {
        m_File->cancelWriting();
        m_File.reset();
    }
}

} // namespace crawl
