#pragma once
// The removal of an installed product: the relaunch from a temporary folder
// when Setup runs from the folder it must delete, the close request to the
// running product, the optional feedback request to the maker's web server,
// and the removal of the product's files, menu entries, desktop shortcut,
// uninstall entry and registry keys. It talks to the user through the
// prompt service and reports the pages it reaches; the wizard shows them.
#include "SetupScript.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace setup {

namespace UninstallText {
inline const QString UninstallKeyPrefix =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
inline const QString FeedbackPage = QStringLiteral("Uninstall.asp");
inline const QString FaqPage = QStringLiteral("faq.htm");
inline const QString NoInstallDate = QStringLiteral("99/99/99");
} // namespace UninstallText

// What the user typed on the feedback page.
struct UninstallFeedback {
    QString reason;
    QString emailAddress;
    bool emailWhenFixed = false;
};

class UninstallEngine : public QObject {
    Q_OBJECT
public:
    enum class Relaunch {
        NotNeeded, // Setup runs from elsewhere; the wizard opens here
        Started,   // a copy runs from a temporary folder; this program ends
        Failed,    // the copy could not be made or started; the wizard opens here
    };
    enum class RemovalResult {
        Removed, // the done page: all of the install is gone (or was before)
        Refused, // nothing was removed; a message said why
        Stopped, // the step hook stopped the removal part-way
    };

    // `setupFolder` holds the running Setup program, named `setupProgram`,
    // and the Setup.dat `script` was read from.
    UninstallEngine(SetupScript script, QString setupFolder, QString setupProgram, QObject* parent = nullptr);

    // When the recorded install folder is the setup folder, copies Setup and
    // Setup.dat into a new private folder in the temporary folder and starts
    // that copy with "/Uninstall" and `extraArguments`. With `exitCode`, the
    // copy's output goes where this program's goes, and the call waits for
    // it to end and answers its exit code there.
    Relaunch RelaunchCheck(const QStringList& extraArguments = {}, int* exitCode = nullptr);
    // `folder` is a private folder RelaunchCheck made in the temporary
    // folder, holding no more than Setup and its script.
    // The variable that hands the install folder to the copy.
    static constexpr const char* HandOverVariable = "TARNWELL_SETUP_INSTALL_FOLDER";
    static bool IsRelaunchFolder(const QString& folder, const QString& setupProgram);
    // Removes such a folder with its two files; any other folder stays.
    static void RemoveRelaunchFolder(const QString& folder, const QString& setupProgram);
    // The folder the relaunched copy was started from.
    QString RelaunchFolder() const { return m_RelaunchFolder; }

    // Page 0's Next: the close instructions, if any, then the close request.
    void ShowCloseInstructions();
    // Writes "True" as "CloseNow" of the product's settings, which a running
    // copy of the product polls and obeys.
    void WriteCloseRequest();
    // Waits, giving the event loop its turns, until no copy of the product
    // holds its running lock; false when one still runs after `timeoutMs`.
    bool WaitForProductToClose(int timeoutMs);
    // The message when it did not close in time.
    static QString StillRunningMessage(const QString& product);

    // Page 1's Next: the close request again, the recorded install folder
    // (returned, for the removal) and date, and the feedback request when a
    // reason was typed. A failed or slow request is passed over.
    QString RunFeedbackStep(const UninstallFeedback& feedback);
    // The install folder the product recorded, or the default folder in the
    // program files folder.
    QString RecordedInstallDirectory() const;
    // The install to remove: the first of the folder handed over by the
    // copy that started this one, the setup folder, the recorded folder, the
    // folder of the uninstall entry's program and the folder of the menu
    // entry's program, that holds the product's uninstall log; without one,
    // the recorded folder, a folder the menu entries name, or the default.
    QString FindInstallDirectory() const;
    // The install folder a copy started from it is to remove (handed over by
    // RelaunchCheck through the environment); "" when none. The variable is
    // taken away, so that nothing this program starts sees it.
    static QString TakeHandedOverFolder();
    void SetHandedOverFolder(const QString& folder) { m_HandedOverFolder = folder; }

    // Whether the removal also deletes the user's settings and the data the
    // program keeps for them (its browser data and cache); by default they stay.
    void SetRemoveUserData(bool remove) { m_RemoveUserData = remove; }
    bool RemoveUserData() const { return m_RemoveUserData; }
    // The question the wizard asks about them, and whether there is
    // anything to ask about.
    QString UserDataQuestion() const;
    bool HasUserData() const;

    // Called before each step of the removal (each file, folder and registry
    // change); answering false stops the removal there, as if the program
    // had been killed. For tests of a removal cut short.
    void SetStepHook(std::function<bool()> hook) { m_StepHook = std::move(hook); }

    // The whole feedback request for these values, percent-encoded.
    QUrl FeedbackUrl(const QString& installDate, const UninstallFeedback& feedback) const;
    // One GET of `url`, waited for at most the feedback time-out; true when
    // the server answered at all.
    bool SendFeedback(const QUrl& url);
    void SetFeedbackTimeout(int milliseconds) { m_FeedbackTimeoutMs = milliseconds; }
    bool FeedbackSent() const { return m_FeedbackSent; }

    // The removal of what the install recorded in the uninstall log of
    // `installDirectoryText`: its files, menu entries and shortcuts, the
    // folders it made once empty, then the uninstall entry and the product's
    // keys. Anything else in those folders stays, and so then does the
    // folder. Refused, with a message, when the product has no usable name,
    // the folder is not one a product can have been installed to, its log is
    // damaged, or it exists without the product's uninstall log while
    // something names it as the install. The steps run in an order that a
    // new run finishes from wherever an earlier one stopped: the registry
    // value that points at the folder goes last, the log just before the
    // folder. With nothing of the product found, it ends on the done page.
    RemovalResult RunRemoval(const QString& installDirectoryText);
    // Why the removal would be refused; "" when it may go on.
    QString RefusalReason(const QString& installFolder) const;

    // Opens the maker's FAQ page.
    void OpenFaq() const;

    const SetupScript& Script() const { return m_Script; }
    QString SetupFolder() const { return m_SetupFolder; }
    // The key "CloseNow" is written to.
    QString CloseRequestKey() const;
    QString UninstallKey() const;
    // An address on the maker's web server.
    QString MakerPage(const QString& page) const;

    // The folders the last removal kept because they hold files Setup did
    // not install, and the sentence that says so ("" when none).
    const QStringList& KeptFolders() const { return m_KeptFolders; }
    QString KeptNote() const;

Q_SIGNALS:
    void RemovingPageReached();
    void DonePageReached();
    // One line for the log: each removal step, the feedback outcome.
    void Logged(const QString& line);

private:
    bool Step();
    void RemoveInstalledFile(const QString& base, const QString& path);
    void RemoveInstalledFolder(const QString& base, const QString& path);
    // The menu entries and the desktop shortcut that the install of
    // `folder` made (their program lies there).
    QStringList EntriesMadeFor(const QString& folder) const;
    // Every menu entry or desktop shortcut named after the product.
    QStringList ProductEntries() const;
    QString ProductKey() const;

    SetupScript m_Script;
    QString m_SetupFolder;
    QString m_SetupProgram;
    QString m_RelaunchFolder;
    QStringList m_KeptFolders;
    QString m_HandedOverFolder;
    std::function<bool()> m_StepHook;
    int m_FeedbackTimeoutMs = 10000;
    bool m_FeedbackSent = false;
    bool m_RemoveUserData = false;
};

} // namespace setup
