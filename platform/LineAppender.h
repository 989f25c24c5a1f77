#pragma once
// Appends whole lines to a list file that grows by appending, safely beside
// other writers of the same file (another program, another copy of this one,
// a script). Each Append reaches the file whole or not at all, and never
// lands inside another writer's line:
// - the bytes go out with O_APPEND in one write, so two writers never write
//   over each other;
// - what would cut into the file (dropping a fragment at its end, taking back
//   a write that fell short) happens only while the file's lock (flock) is
//   held, as every append of this class holds it, and a rollback cuts only
//   its own bytes;
// - a fragment at the end (a line without its line end, left by a program
//   killed in the middle of a write) is dropped before the next line goes
//   in, so that line never joins it; readers skip such a fragment too. (A
//   tail that holds a CR inside is no such fragment but lines ended by CR
//   alone: it is kept, and the next append starts on a line of its own.)
// The file stays open between appends. When the name comes to stand for
// another file (a save replaced the journal, a rollover moved it, it was
// removed), the next append opens the file the name stands for now.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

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
    // Appends `lines`, which must end with a line end, in one write. False
    // when they could not all be written; none of them then stays in the file.
    bool Append(const QByteArray& lines);
    void Close();

    QString Path() const { return m_Path; }
    bool IsOpen() const { return m_Fd >= 0; }
    // The last failure was a full volume or an exhausted quota.
    bool DiskFull() const { return m_DiskFull; }
    QString ErrorString() const { return m_Error; }
    // The file's length after the last whole append.
    qint64 Size() const { return m_Size; }

private:
    bool OpenFile();
    // Takes the file's lock, reopening first when the name stands for
    // another file now; `size` is the file's length then.
    bool Lock(qint64& size);
    void Unlock();
    // Under the lock: the end of the file is a line end (dropping a fragment).
    bool MendEnd(qint64 size);
    bool Fail(int errorNumber, const QString& what);

    QString m_Path;
    int m_Fd = -1;
    dev_t m_Device = 0;
    ino_t m_Inode = 0;
    qint64 m_Size = -1;       // where our last append ended; -1: unknown
    bool m_Separator = false; // the file ends in text of another making: start a new line first
    bool m_DiskFull = false;
    QString m_Error;
};

// One-call form: opens, appends `lines`, closes.
bool AppendLines(const QString& path, const QByteArray& lines, QString* error = nullptr,
                 bool* diskFull = nullptr);

// A place in a journal beside a list file: the number of whole lines it held
// when a save of the list took its snapshot. A line count, not a length in
// bytes: a fragment at the end that the next append drops moves no line, so
// the mark still names the lines the snapshot holds.
struct JournalMark {
    qint64 lines = 0;
};
// The journal's mark now (no lines when there is none).
JournalMark MarkJournal(const QString& path);
// The lines up to `mark` are in the list now and go; lines appended since
// stay. The file is removed when nothing stays.
void DropLinesThrough(const QString& path, JournalMark mark);

// The length of `bytes` without a last line that has no line end ("\n"):
// the part of a list file that holds whole lines only.
qsizetype WholeLinesLength(const QByteArray& bytes);

} // namespace platform
