#pragma once
// The install pass: checks and creates the install folder, installs every
// listed file by its kind, copies Setup and its script beside them, writes
// the registry additions and the product's own values, makes the menu
// shortcuts and the uninstall entry, and prepares the finish page. It talks
// to the user through the prompt service and reports what the copy page and
// the finish page show through its signals; the wizard only displays them.
#include "FileRoutines.h"
#include "SetupScript.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace setup {

// What the finish page shows once the pass is through.
struct FinishPageState {
    QString label0; // "The installation of ... is complete." or the restart request
    QString label1; // the thanks
    QString note;   // what else the user must know: the old copy still runs, the install is not recorded
    QString check0Caption;
    QString check1Caption;
    bool check0Visible = true; // start the program
    bool check1Visible = true; // show the help document
    bool check2Visible = true; // create a desktop icon
};

namespace InstallText {
inline const QString NoDrive = QStringLiteral("Please specify a drive for this software to be installed on.");
inline const QString CreateTitle = QStringLiteral("Create Directory");
inline const QString DriveProblemTitle = QStringLiteral("Drive Access Problem");
inline const QString NoStartMenuFolder = QStringLiteral("Could not create Start Menu folder.");
inline const QString NoShortcut = QStringLiteral("Could not create Start Menu shorcut.");
inline const QString RestartNeeded =
    QStringLiteral("You must restart your computer to complete the installation.");
} // namespace InstallText

class InstallEngine : public QObject, private ICopyProgress {
    Q_OBJECT
public:
    enum class PassResult {
        Installed,      // the wizard goes on to the finish page
        BackToLocation, // stopped with a message; the wizard shows the location page
        ProgramEnds,    // stopped with a message; the program ends
    };

    // `setupFolder` holds the staged files, Setup.dat and the running Setup
    // program under the name `setupProgram`.
    InstallEngine(SetupScript script, QString setupFolder, QString setupProgram, QObject* parent = nullptr);

    // The whole pass, with `installDirectoryText` as typed in the wizard.
    PassResult RunInstallPass(const QString& installDirectoryText);
    // The finish page's options, each only when checked and shown.
    void RunFinishActions(bool startProgram, bool showHelp, bool createDesktopIcon);

    const SetupScript& Script() const { return m_Script; }
    const FinishPageState& FinishPage() const { return m_Finish; }
    // The install folder of the last pass, without trailing separator.
    QString InstallFolder() const { return m_InstallFolder; }
    // The product's folder in the applications menu.
    QString StartMenuFolder() const;
    // The menu entries the pass makes: the program's one application entry,
    // with its help and its removal as actions.
    QStringList MenuEntries() const;
    // That entry: "<applications>/<desktop entry id>.desktop".
    QString ApplicationEntry() const;
    // False when the last pass could not record the installation in the
    // settings store (the finish page says so, and what to do).
    bool Recorded() const { return m_Recorded; }
    // How long the pass waits for a running copy of the product to obey the
    // close request before it installs anyway, in ms.
    void SetCloseWait(int milliseconds) { m_CloseWaitMs = milliseconds; }
    // True when the last pass found the product running and it did not
    // close: the new version starts once the old one has ended.
    bool OldCopyStillRuns() const { return m_OldCopyRuns; }
    // A name that can stand as one file name: not empty, no separator, not
    // "." or "..".
    static bool IsPlainName(const QString& name);
    int TotalProgress() const { return m_TotalProgress; }

    // The folder an install folder text names: "~" or "~/..." is taken in the
    // home folder, and one trailing separator is dropped.
    static QString InstallFolderFromText(const QString& text);
    // The staged-file message that ends the program; it names the maker's
    // web address for the download.
    static QString MissingFileMessage(const QString& fileName, const QString& webAddress);

Q_SIGNALS:
    void CopyPageReached();
    void FileLabelChanged(const QString& text);  // Label3 item 9
    void TotalLabelChanged(const QString& text); // Label3 item 10
    void FileProgressChanged(int value, int maximum);
    void TotalProgressChanged(int value);
    void FinishPagePrepared();
    // One line for the install log: each copy, each component registration.
    void Logged(const QString& line);

private:
    void SetFileProgress(int value, int maximum) override;
    void SetTotalProgress(int value) override;

    bool CheckProductNames();
    bool CheckListedNames();
    bool CreateFolderNoted(const QString& path);
    QString DestinationOf(const SetupFileEntry& entry) const;
    QString BaseOf(const SetupFileEntry& entry) const;
    bool CheckDestinations();
    bool WriteInstallRecord();
    bool PreCheck(double* totalBytes);
    // Copies one file with its share of the overall bar; false (after the
    // message) when it could not be copied.
    bool InstallOne(const QString& source, const QString& destination, double size, CopyResult* result);
    void RegisterComponent(const QString& path);
    void RaiseSharedUseCount(const QString& path);
    void WriteRegistryAdditions();
    bool MakeProgramShortcut(const QString& shortcutPath);
    void PrepareFinishPage();
    void CloseRunningProduct();
    QList<QPair<QString, QString>> EntryKeys() const;
    void SetFileLabel(const QString& fileName, const QString& folder);
    void SetTotalLabel(int done, int of);
    QString Staged(const QString& fileName) const;

    SetupScript m_Script;
    QString m_SetupFolder;
    QString m_SetupProgram;
    QString m_InstallFolder;
    QStringList m_CreatedFolders;
    double m_TotalBytes = 0;
    bool m_Recorded = true;
    bool m_OldCopyRuns = false;
    int m_CloseWaitMs = 10000;
    QString m_RecordProblem;
    int m_TotalProgress = 0;
    FinishPageState m_Finish;
};

} // namespace setup
