#pragma once
// Appends whole lines to a list file that grows by appending. Each Append
// reaches the file whole or not at all: a write that falls short (a full
// volume, an exhausted quota, any other error) is rolled back by cutting the
// file to the length it had before, so the next line never joins a half
// line. A file that ends in a fragment when it is opened (a line without its
// line end, left by a program killed in the middle of a write) loses that
// fragment first, for the same reason; readers skip such a fragment too.
// (A tail that holds a CR inside is no such fragment but lines ended by CR
// alone: it is kept, and the next append starts on a line of its own.)
#include <QByteArray>
#include <QString>

namespace platform {

class LineAppender {
public:
    explicit LineAppender(const QString& path);
    ~LineAppender(); // closes the file
    LineAppender(const LineAppender&) = delete;
    LineAppender& operator=(const LineAppender&) = delete;

    // Opens (creating when missing) the file for appending. False, with
    // ErrorString, when it cannot.
    bool Open();
    // Appends `lines`, which must end with a line end. False when they could
    // not all be written; the file then has its old length again.
    bool Append(const QByteArray& lines);
    void Close();

    bool IsOpen() const { return m_Fd >= 0; }
    // The last failure was a full volume or an exhausted quota.
    bool DiskFull() const { return m_DiskFull; }
    QString ErrorString() const { return m_Error; }
    // The file's length after the last whole append.
    qint64 Size() const { return m_Size; }

private:
    void Fail(int errorNumber, const QString& what);

    QString m_Path;
    int m_Fd = -1;
    qint64 m_Size = 0;
    bool m_Separator = false; // the file ends in text of another making: start a new line first
    bool m_DiskFull = false;
    QString m_Error;
};

// One-call form: opens, appends `lines`, closes.
bool AppendLines(const QString& path, const QByteArray& lines, QString* error = nullptr,
                 bool* diskFull = nullptr);

// A journal beside a list file: the lines up to `mark` (its length when a
// save of the list took its snapshot) are in the list now and go; lines
// appended since stay. The file is removed when nothing stays.
void DropLinesThrough(const QString& path, qint64 mark);
// The journal's length now (0 when there is none).
qint64 JournalMark(const QString& path);

// The length of `bytes` without a last line that has no line end ("\n"):
// the part of a list file that holds whole lines only.
qsizetype WholeLinesLength(const QByteArray& bytes);

} // namespace platform
