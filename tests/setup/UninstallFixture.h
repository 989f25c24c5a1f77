#pragma once
// A machine with the product installed from a staging folder, a loopback
// web server standing in for the maker's, and an uninstall engine reading
// the installed Setup.dat.
#include "InstallFixture.h"
#include "TestSite.h"
#include "setup/UninstallEngine.h"

#include <QUrlQuery>

using setup::InstallEngine;
using setup::ReadSetupScript;
using setup::UninstallEngine;

namespace setuptest {

class UninstallFixture : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        ASSERT_TRUE(site.IsListening());
        site.Page("/Uninstall.asp", "<html>thanks</html>");
        webLine = "MAKER WEB ADDRESS=" + site.Url("/").toLatin1();
        FullRegistry::DeleteRegEntry(FullRegistry::HKEY_CURRENT_USER, "Software\\Tarnwell\\Tool", "");
    }
    void TearDown() override
    {
        FullRegistry::DeleteRegEntry(FullRegistry::HKEY_CURRENT_USER, "Software\\Tarnwell\\Tool", "");
        InstallFixture::TearDown();
    }

    // The usual script with the loopback server as the maker's and close
    // instructions, installed into `install`.
    void Install()
    {
        WriteUsualScript({webLine.constData(), "UNINSTALL CLOSE INSTRUCTIONS=Please close Tool first.",
                          "ADD REGISTRY=HKCU|Software\\ToolAdditions|Kept|yes",
                          "ADD REGISTRY=HKLM|Software\\Tarnwell\\Tool\\Settings|InstallDate|12/31/24"});
        prompt.Script({platform::PromptAnswer::Yes});
        ASSERT_EQ(Run(), InstallEngine::PassResult::Installed);
        Engine().RunFinishActions(false, false, true);
        prompt.Clear();
    }

    UninstallEngine& Uninstaller(const QString& setupFolder)
    {
        if (!uninstaller) {
            uninstaller =
                std::make_unique<UninstallEngine>(ReadSetupScript(setupFolder), setupFolder, "Setup");
            uninstaller->SetFeedbackTimeout(5000);
            QObject::connect(uninstaller.get(), &UninstallEngine::RemovingPageReached,
                             [this] { ++removingPages; });
            QObject::connect(uninstaller.get(), &UninstallEngine::DonePageReached, [this] { ++donePages; });
        }
        return *uninstaller;
    }
    UninstallEngine& Uninstaller() { return Uninstaller(install); }

    // The query items of the one feedback request, decoded, in order.
    QList<QPair<QString, QString>> FeedbackItems() const
    {
        const QList<testsupport::SiteRequest> requests = site.RequestsFor("/Uninstall.asp");
        if (requests.size() != 1)
            return {};
        const QByteArray target = requests.first().target;
        const QUrlQuery query(QString::fromLatin1(target.mid(target.indexOf('?') + 1)));
        return query.queryItems(QUrl::FullyDecoded);
    }

    static QString HkcuValue(const QString& key, const QString& name)
    {
        return FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, key, name, "<none>");
    }

    testsupport::TestSite site;
    QByteArray webLine;
    std::unique_ptr<UninstallEngine> uninstaller;
    int removingPages = 0;
    int donePages = 0;
};

} // namespace setuptest
