#pragma once
// The one window of Setup: the install wizard or, with "UNINSTALL" on the
// command line, the uninstall wizard. Five pages per mode lie in a white
// picture box; a fast timer shows the page of the current step, so the
// buttons only ever change the step. The install pass and the removal are
// done by their engines; the window shows what they report.
#include <QDialog>
#include <QStringList>

#include <array>
#include <functional>

namespace setup {
class InstallEngine;
struct SetupScript;
class UninstallEngine;
} // namespace setup
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace controls {
class GroupFrame;
class XpProgressBar;
} // namespace controls

class frmWizard : public QDialog {
    Q_OBJECT
public:
    explicit frmWizard(bool uninstallMode, QWidget* parent = nullptr);
    ~frmWizard() override;

    // True when the program's arguments ask for the uninstall wizard: any of
    // them contains "UNINSTALL" in any letter case.
    static bool IsUninstallCommandLine(const QStringList& arguments);
    // True when they ask for the restart fix-up: any contains "RENAME".
    static bool IsRenameCommandLine(const QStringList& arguments);

    bool UninstallMode() const { return m_Uninstall; }
    int CurrentStep() const { return m_CurrentStep; }
    int ShownStep() const { return m_ShownStep; }
    bool FormReady() const { return m_FormReady; }

    static constexpr int LastStep = 4;

    // Places the window in the middle of its screen.
    void CenterOnScreen();

    // Fills the pages from the installer script and lets the pages run the
    // install pass or the removal: `setupFolder` holds Setup.dat and Setup
    // itself as `setupProgram` (and, to install, the staged files). Without
    // it the buttons only move the pages.
    void LoadScript(const setup::SetupScript& script, const QString& setupFolder,
                    const QString& setupProgram);
    setup::InstallEngine* Engine() const { return m_Engine; }
    setup::UninstallEngine* Uninstaller() const { return m_Uninstaller; }

    // The volumes the drive list offers (mount points, or drive letters);
    // the list starts with the mounted volumes.
    void SetDrives(const QStringList& drives);
    // The folder browser behind "...": given the window, the title and the
    // current folder, it answers the chosen folder or "" on cancel.
    using FolderBrowser = std::function<QString(QWidget*, const QString&, const QString&)>;
    void SetFolderBrowser(FolderBrowser browser) { m_FolderBrowser = std::move(browser); }
    // How long the removal waits for a running product to close, in ms.
    void SetCloseWait(int milliseconds) { m_CloseWaitMs = milliseconds; }

    // The exit code the program ends with: 0, or 1 when a message ended it.
    int ExitCode() const { return m_ExitCode; }

    // The product's terms of use shown on the agreement page.
    static QString TermsOfUse(const QString& product);

Q_SIGNALS:
    // The window has closed for good; the program ends with `exitCode`.
    void ProgramEnded(int exitCode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreatePages(QWidget* picture);
    void MakeLabel3(int index, QWidget* page, const QString& text, const QRect& twips,
                    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    void CreateInstallPages();
    void CreateUninstallPages();
    void tmrStep_Timer();
    void cmdBack_Click();
    void cmdNext_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();
    void Check1_Click();
    void Command1_Click();
    void Drive1_Change();
    void FitFreeSpaceRow();
    void Label5_Click();
    void NextInstall();
    void NextUninstall();
    bool ConfirmInstallFolder();
    void RunInstallPass();
    void RunRemoval();
    void ShowFinishPage();
    void SelectDriveOf(const QString& folder);
    // Hides the window and ends the program's event loop.
    void EndProgram(int exitCode);

    using Pages = std::array<controls::GroupFrame*, LastStep + 1>;
    const Pages& ModePages() const { return m_Uninstall ? frmUnStep : frmStep; }

    bool m_Uninstall = false;
    int m_CurrentStep = 0;
    int m_ShownStep = LastStep; // so that the first tick shows page 0
    bool m_FormReady = false;

    QWidget* picBackground = nullptr;
    controls::XpProgressBar* barSteps = nullptr;
    QPushButton* cmdBack = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;
    QTimer* tmrStep = nullptr;
    Pages frmStep{};
    Pages frmUnStep{};

    // Label3, Label1, Check2 and Option1 are indexed as the control arrays
    // they stand for.
    QLabel* lblHeader = nullptr;
    QLabel* lblStep0_Text0 = nullptr;
    QComboBox* cmbInstallationType = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QCheckBox* Check1 = nullptr;
    QLabel* lblStep1_Text1 = nullptr;
    QLineEdit* txtInstallDirectory = nullptr;
    QPushButton* Command1 = nullptr;
    QComboBox* Drive1 = nullptr;
    std::array<QLabel*, 15> Label3{};
    std::array<QLabel*, 4> Label1{};
    std::array<QCheckBox*, 3> Check2{};
    QLabel* lblFinishNote = nullptr;
    controls::XpProgressBar* Xp_ProgressBar1 = nullptr;
    controls::XpProgressBar* Xp_ProgressBar2 = nullptr;

    QLabel* lblUnHeader = nullptr;
    QLabel* lblUnStep0_Text0 = nullptr;
    QLabel* Label5 = nullptr;
    QPlainTextEdit* Text2 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QLabel* Label4 = nullptr;
    std::array<QRadioButton*, 2> Option1{};

    setup::InstallEngine* m_Engine = nullptr;
    setup::UninstallEngine* m_Uninstaller = nullptr;
    QString m_SetupFolder;
    QString m_ProductName;
    QString m_SupportAddress;
    QStringList m_StagedFiles;
    QString m_RequiredSpaceLocalText;
    QString m_TotalRequiredSpaceText;
    FolderBrowser m_FolderBrowser;
    int m_CloseWaitMs = 10000;
    // Set while the install pass or the removal runs: presses that arrive
    // while it yields are ignored, so no second pass or Cancel runs inside
    // the first.
    bool m_Busy = false;
    int m_ExitCode = 0;
};
