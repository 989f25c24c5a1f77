#pragma once
// Decides what happens when a move, copy or undo is about to write a picture
// over a file of the same name. Identical files count as duplicates and the
// write goes ahead; different files are shown side by side and the user
// answers Yes (replace), No (skip) or Rename (keep both, the incoming one
// under a time-stamped name).
#include <QObject>
#include <QString>

namespace library {
class ImageTree;
}

namespace fileactions {

// The comparison window, as the resolver sees it.
class IComparisonView {
public:
    virtual ~IComparisonView() = default;
    // Shows both pictures and waits for the user: "Yes", "No" or "Rename";
    // an empty answer when the window was closed without one.
    virtual QString Ask(const QString& existingFile, const QString& incomingFile) = 0;
};

class DuplicateResolver : public QObject {
    Q_OBJECT
public:
    static constexpr int Overwrite = 6;
    static constexpr int Skip = 2;
    static constexpr int Renamed = 0;

    DuplicateResolver(library::ImageTree& tree, IComparisonView& view, QObject* parent = nullptr);

    // `NewFilename` is the file already at the destination, `Filename` the
    // incoming one. 6: write over NewFilename; 2: do not write; 0: write to
    // the changed NewFilename.
    int ShowViewer(QString& NewFilename, const QString& Filename);

    int TotalDups() const { return m_TotalDups; }

Q_SIGNALS:
    // "Duplicate Files = n"
    void DuplicatesChanged(const QString& text);

private:
    library::ImageTree& m_Tree;
    IComparisonView& m_View;
    int m_TotalDups = 0;
};

// True when both files hold the same bytes.
bool SameContents(const QString& a, const QString& b);

} // namespace fileactions
