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
    enum class RemovalResult { Removed, Refused };

    // `setupFolder` holds the running Setup program, named `setupProgram`,
    // and the Setup.dat `script` was read from.
    UninstallEngine(SetupScript script, QString setupFolder, QString setupProgram, QObject* parent = nullptr);

    // When the recorded install folder is the setup folder, copies Setup and
    // Setup.dat into a new private folder in the temporary folder and starts
    // that copy with "/Uninstall" and `extraArguments`.
    Relaunch RelaunchCheck(const QStringList& extraArguments = {});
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

    // Page 1's Next: the close request again, the recorded install folder
    // (returned, for the removal) and date, and the feedback request when a
    // reason was typed. A failed or slow request is passed over.
    QString RunFeedbackStep(const UninstallFeedback& feedback);
    // The install folder the product recorded, or the default folder in the
    // program files folder.
    QString RecordedInstallDirectory() const;

    // The whole feedback request for these values, percent-encoded.
    QUrl FeedbackUrl(const QString& installDate, const UninstallFeedback& feedback) const;
    // One GET of `url`, waited for at most the feedback time-out; true when
    // the server answered at all.
    bool SendFeedback(const QUrl& url);
    void SetFeedbackTimeout(int milliseconds) { m_FeedbackTimeoutMs = milliseconds; }
    bool FeedbackSent() const { return m_FeedbackSent; }

    // The removal of everything the product installed in `installDirectoryText`.
    // Refused, with a message, when the product has no usable name or the
    // folder is not one a product can have been installed to.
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

signals:
    void RemovingPageReached();
    void DonePageReached();
    // One line for the log: each removal step, the feedback outcome.
    void Logged(const QString& line);

private:
    void RemoveFolderFiles(const QString& folder);

    SetupScript m_Script;
    QString m_SetupFolder;
    QString m_SetupProgram;
    QString m_RelaunchFolder;
    int m_FeedbackTimeoutMs = 10000;
    bool m_FeedbackSent = false;
};
