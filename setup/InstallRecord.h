#pragma once
// The uninstall log an installation keeps in its install folder: every file
// and folder the install wrote, so that the removal deletes exactly those
// and nothing the user put beside them. Paths are absolute; the log is a
// text file with CR LF line ends, written whole or not at all, and read
// whole or not at all: its last line counts the entries above it, so a log
// cut short or garbled is told apart from a whole one.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace setup {

namespace InstallRecordText {
inline const QString FileName = QStringLiteral("Uninstall.log");
inline const QByteArray Header = QByteArrayLiteral("Tarnwell Setup uninstall log");
} // namespace InstallRecordText

class InstallRecord {
public:
    enum class State {
        Missing,      // no log (or something else in its place)
        OtherProduct, // a whole log, of another product
        Damaged,      // cut short, garbled or unreadable: nothing in it is used
        Whole,        // this product's log, every line read
    };

    // The log of the product `product` in `installFolder`.
    InstallRecord(QString installFolder, QString product);

    QString Path() const;
    // Reads the log; false when there is none, it is not this product's or
    // it is damaged (LoadState() tells which).
    bool Load();
    // What the last Load found.
    State LoadState() const { return m_State; }
    // Writes the log whole; false when it could not be written.
    bool Save() const;

    // A file the install writes (or may write); kept in order, once each.
    void AddFile(const QString& path);
    // A folder the install created; removed again when it is empty.
    void AddFolder(const QString& path);
    // Adds the entries of an earlier log of the same product.
    void Merge(const InstallRecord& earlier);

    const QStringList& Files() const { return m_Files; }
    const QStringList& Folders() const { return m_Folders; }
    QString InstallFolder() const { return m_InstallFolder; }
    QString Product() const { return m_Product; }

private:
    State Read(QStringList* files, QStringList* folders) const;

    QString m_InstallFolder;
    QString m_Product;
    QStringList m_Files;
    QStringList m_Folders;
    State m_State = State::Missing;
};

// True when a part of `path` below `base` (the final part included) is a
// symbolic link; `path` must lie in `base`. Parts that do not exist count as
// no link.
bool HasLinkBelow(const QString& base, const QString& path);
// Why no product can be installed into `folder` and removed from it again
// (the help folder `helpFileDirectory` below it): not a full path, the root,
// the home folder or one that holds it, a help folder that leads outside.
// "" when it can.
QString InstallFolderProblem(const QString& folder, const QString& helpFileDirectory);

// True when `path` is `base` or lies below it (the texts cleaned, no link
// resolved).
bool LiesIn(const QString& base, const QString& path);

} // namespace setup
