#pragma once
// The one window of Setup: the install wizard or, with "UNINSTALL" on the
// command line, the uninstall wizard. Five pages per mode lie in a white
// picture box; a fast timer shows the page of the current step, so the
// buttons only ever change the step.
#include <QDialog>
#include <QStringList>

#include <array>

class InstallEngine;
struct SetupScript;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace controls {
class GroupFrame;
}

class frmWizard : public QDialog {
    Q_OBJECT
public:
    explicit frmWizard(bool uninstallMode, QWidget* parent = nullptr);

    // True when the program's arguments ask for the uninstall wizard: any of
    // them contains "UNINSTALL" in any letter case.
    static bool IsUninstallCommandLine(const QStringList& arguments);

    bool UninstallMode() const { return m_Uninstall; }
    int CurrentStep() const { return m_CurrentStep; }
    int ShownStep() const { return m_ShownStep; }

    static constexpr int LastStep = 4;

    // Places the window in the middle of its screen.
    void CenterOnScreen();

    // Fills the pages from the installer script and lets the install pages
    // run the install pass: `setupFolder` holds the staged files and Setup
    // itself as `setupProgram`. Without it the buttons only move the pages.
    void LoadScript(const SetupScript& script, const QString& setupFolder, const QString& setupProgram);
    InstallEngine* Engine() const { return m_Engine; }

    // The exit code the program ends with: 0, or 1 when a message ended it.
    int ExitCode() const { return m_ExitCode; }

signals:
    // The window has closed for good; the program ends with `exitCode`.
    void ProgramEnded(int exitCode);

private:
    void CreatePages(QWidget* picture);
    void tmrStep_Timer();
    void cmdBack_Click();
    void cmdNext_Click();
    void cmdCancel_Click();
    void CreateInstallPages();
    void RunInstallPass();
    void ShowFinishPage();
    // Hides the window and ends the program's event loop.
    void EndProgram(int exitCode);

    using Pages = std::array<controls::GroupFrame*, LastStep + 1>;
    const Pages& ModePages() const { return m_Uninstall ? frmUnStep : frmStep; }

    bool m_Uninstall = false;
    int m_CurrentStep = 0;
    int m_ShownStep = LastStep; // so that the first tick shows page 0

    QWidget* picBackground = nullptr;
    QProgressBar* barSteps = nullptr;
    QPushButton* cmdBack = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;
    QTimer* tmrStep = nullptr;
    Pages frmStep{};
    Pages frmUnStep{};

    // Install pages: the installation type, the folder, the copy progress
    // and the finish options. Label3, Label1 and Check2 are indexed as the
    // control arrays they stand for; missing items are null.
    QComboBox* cmbInstallationType = nullptr;
    QLineEdit* txtInstallDirectory = nullptr;
    std::array<QLabel*, 14> Label3{};
    std::array<QLabel*, 4> Label1{};
    std::array<QCheckBox*, 3> Check2{};
    QProgressBar* Xp_ProgressBar1 = nullptr;
    QProgressBar* Xp_ProgressBar2 = nullptr;

    InstallEngine* m_Engine = nullptr;
    // Set while the install pass runs: presses that arrive while it yields
    // are ignored, so no second pass or Cancel runs inside the first.
    bool m_Busy = false;
    int m_ExitCode = 0;
};
