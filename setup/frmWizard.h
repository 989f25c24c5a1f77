#pragma once
// The one window of Setup: the install wizard or, with "UNINSTALL" on the
// command line, the uninstall wizard. Five pages per mode lie in a white
// picture box; a fast timer shows the page of the current step, so the
// buttons only ever change the step.
#include <QDialog>
#include <QStringList>

#include <array>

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

private:
    void CreatePages(QWidget* picture);
    void tmrStep_Timer();
    void cmdBack_Click();
    void cmdNext_Click();
    void cmdCancel_Click();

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
};
