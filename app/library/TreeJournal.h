#pragma once
// The pictures saved since the tree list was last written, in
// "TreeView.Journal" beside it: one whole line per picture, appended as soon
// as the picture is in the target folder. A program killed between two saves
// of the tree list so loses no picture from its tree: the next start folds
// the journal into the tree it has just read. A save of the tree list takes
// the lines it covers out again.
//
// Line format (UTF-8, CR LF): the picture's file name, a tab, the page's key,
// a tab, the page's text. "%", tab, CR and LF inside a field are written as
// "%25", "%09", "%0D" and "%0A".
#include "platform/LineAppender.h"

#include <QString>
#include <functional>
#include <memory>

namespace library {

class ImageTree;

class TreeJournal {
public:
    static constexpr const char* kFileName = "TreeView.Journal";

    // `targetFolder` gives the current target folder text, ending with the separator.
    explicit TreeJournal(std::function<QString()> targetFolder);

    QString Path() const;
    // Notes a saved picture and its page. False when the line could not be
    // written whole (nothing of it then stays in the file). The file stays
    // open for the next picture until the journal is dropped or removed.
    bool Append(const QString& picture, const QString& pageKey, const QString& pageText);
    // The journal's lines now; a tree save takes the mark with its snapshot.
    platform::JournalMark Mark() const;
    // The tree list now holds every line up to `mark`: those lines go,
    // lines appended since stay.
    void DropThrough(platform::JournalMark mark);
    // Adds every noted picture whose file is still in the target folder (one
    // moved or deleted since is left out), with its page when the tree lacks
    // it. Returns the number of pictures added.
    int FoldInto(ImageTree& tree) const;
    // The journal goes without being folded in (close without saving, rollover).
    void Remove();

    // One line of the format above, and its reading; false for a line that is not one.
    static QByteArray Line(const QString& picture, const QString& pageKey, const QString& pageText);
    static bool ParseLine(const QByteArray& line, QString& picture, QString& pageKey, QString& pageText);

private:
    std::function<QString()> m_TargetFolder;
    std::unique_ptr<platform::LineAppender> m_File;
};

} // namespace library
