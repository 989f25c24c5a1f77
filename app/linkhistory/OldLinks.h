#pragma once
// The memory of visited links: the old links list (read from "OldLinks.List"),
// the new links list (visited in this run) and the compiled links list (read
// from "CompiledOldLinks.List"). The crawl asks IsKnownLink for every
// candidate link; a save moves the new links into the old list and its file.
#include "LinkSet.h"

#include <QObject>
#include <QString>
#include <functional>

namespace linkhistory {

class OldLinks : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kOldLinksFile = "OldLinks.List";
    static constexpr const char* kCompiledFile = "CompiledOldLinks.List";
    // The links visited since the last save, one whole line each ("+" and
    // the link; "-" and the link when the user took it back), appended as
    // they come: a run killed before its save loses none of them, so the
    // next crawl does not fetch those pages and their pictures again.
    static constexpr const char* kJournalFile = "OldLinks.Journal";

    // What the main window does around a save: store the target folder
    // before it, and the window place and the settings after it.
    struct SaveHooks {
        std::function<void()> SaveTargetFolder;
        std::function<void()> SaveWindowPosition;
        std::function<void()> SaveSettings;
    };

    // `targetFolder` gives the current target folder text, ending with the separator.
    explicit OldLinks(std::function<QString()> targetFolder, QObject* parent = nullptr);

    void SetSaveHooks(SaveHooks hooks) { m_Hooks = std::move(hooks); }

    bool IsKnownLink(const QString& link) const;
    void RecordVisitedLink(const QString& link);
    // The user wants the link again: it leaves the old and new lists (not the compiled one).
    void ForgetLink(const QString& link);

    // Fills the old and compiled lists from their files; a missing file
    // leaves its list empty. Links noted in the journal by a run that ended
    // without saving become new links again.
    void LoadOldLinks();
    // Writes the new links to "OldLinks.List" (appending, or rewriting the whole
    // file once a link was forgotten) and moves them into the old list.
    // False when the file could not be written; what was not written stays new.
    bool SaveOldLinks();
    // Exit: the old and compiled lists are let go.
    void DiscardLists();
    // Close without saving: this run's visited links are forgotten.
    void DiscardJournal();
    // Tools > Open Old List, Tools > Open Compiled Old List: the file in the
    // desktop's default application. OpenOldList answers whether a program
    // took the file (the window says where it is when none did).
    bool OpenOldList() const;
    QString OldListPath() const;
    void OpenCompiledOldList() const;

    // Why the last save failed ("" after a save that worked), and whether
    // the volume was full.
    QString LastError() const { return m_LastError; }
    bool LastSaveDiskFull() const { return m_LastSaveDiskFull; }

    bool RedoOldLinksList() const { return m_RedoOldLinksList; }
    const LinkSet& OldList() const { return m_Old; }
    const LinkSet& NewList() const { return m_New; }
    const LinkSet& CompiledList() const { return m_Compiled; }

    // Reads a compiled links file: head lines and "  " link lines.
    static QStringList ReadCompiledLinks(const QString& path);

Q_SIGNALS:
    // "Saving Old... n%" and n, as a save goes on.
    void ProgressChanged(const QString& text, int percent);
    // The program status text ("Done" after a save).
    void StatusChanged(const QString& text);
    // A save could not write the file (why); the links not written stay new.
    void SaveFailed(const QString& error);

private:
    QString FilePath(const char* name) const { return m_TargetFolder() + QLatin1String(name); }
    void NoteInJournal(char change, const QString& link);

    std::function<QString()> m_TargetFolder;
    SaveHooks m_Hooks;
    LinkSet m_Old;
    LinkSet m_New;
    LinkSet m_Compiled;
    bool m_RedoOldLinksList = false;
    QString m_LastError;
    bool m_LastSaveDiskFull = false;
};

} // namespace linkhistory
