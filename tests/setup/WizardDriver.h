#pragma once
// A wizard window under test: opened on the script of a Setup folder, its
// controls found by name and clicked, its pages waited for.
#include "FindChild.h"
#include "setup/SetupScript.h"
#include "setup/frmWizard.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using setup::ReadSetupScript;

namespace setuptest {

class WizardDriver {
protected:
    // Shows the wizard in its mode on `setupFolder`'s script and waits for
    // its first page. `closeWaitMs` below 0 keeps the wizard's own wait for
    // a running copy to close.
    void OpenWizard(bool uninstall, const QString& setupFolder, int closeWaitMs = -1)
    {
        wizard = std::make_unique<frmWizard>(uninstall);
        wizard->LoadScript(ReadSetupScript(setupFolder), setupFolder, "Setup");
        if (closeWaitMs >= 0)
            wizard->SetCloseWait(closeWaitMs);
        ended = std::make_unique<QSignalSpy>(wizard.get(), &frmWizard::ProgramEnded);
        wizard->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
        ASSERT_TRUE(WaitForPage(0));
    }
    template <typename T> T* Child(const QString& name) { return testsupport::Child<T>(wizard.get(), name); }
    QString Text(const char* label) { return Child<QLabel>(label)->text(); }
    QPushButton* Button(const char* name) { return Child<QPushButton>(name); }
    void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
    void Next() { Button("cmdNext")->click(); }
    // Clicks the agreement box until it is left checked, which enables Next.
    void Agree()
    {
        auto* box = Child<QCheckBox>("Check1");
        box->click();
        if (!box->isChecked())
            box->click();
    }
    bool WaitForPage(int step)
    {
        return QTest::qWaitFor([&] { return wizard->ShownStep() == step; }, 2000);
    }

    std::unique_ptr<frmWizard> wizard;
    std::unique_ptr<QSignalSpy> ended;
};

} // namespace setuptest
