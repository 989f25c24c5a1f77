/*
 * Stages a small product on disk and drives an install engine over it. SetUp fills the staging
 * folder, WriteScript or WriteUsualScript adds Setup.dat, and Run hands an install folder to the
 * engine that Engine() builds on first use. The script is read at that moment, so Setup.dat must
 * be written before the first Engine() or Run(), and a test that changes the script resets
 * `engine` first. The engine's signals collect in the label, log and progress members, which keep
 * growing when a second engine is built.
 */
#pragma once
// A staging folder with Setup.dat, the staged files and a stand-in for the
// Setup program, and an install engine reading it, with the prompt
// scripted and every report of the engine recorded.
#include "ScriptedPrompt.h"
#include "SetupFiles.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"
#include "setup/FileRoutines.h"
#include "setup/InstallEngine.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using setup::GetSpecialFolder;
using setup::InstallEngine;
using setup::ReadSetupScript;

namespace setuptest {

class InstallFixture : public ::testing::Test {
protected:
    static constexpr const char* kProduct = "Tool";

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        stage = root.filePath("stage");
        install = root.filePath("Program Files/Tool");
        QDir().mkpath(stage);
        // The menu folder, desktop entry, system folder and registry lie outside `root`, so a run
        // that was broken off before TearDown can leave entries there that this test would take
        // for its own.
        ClearMachine();
        // The stand-in for Setup itself and the files a script usually lists.
        ASSERT_TRUE(WriteFile(Staged("Setup"), "#!/bin/sh\necho setup\n"));
        ASSERT_TRUE(WriteFile(Staged("Tool"), "#!/bin/sh\necho tool\n"));
        MakeRunnable(Staged("Tool"));
        ASSERT_TRUE(WriteFile(Staged("Tool-Help.htm"), Pattern(777)));
        ASSERT_TRUE(WriteFile(Staged("libshared.so"), Pattern(2000, 'k')));
    }
    void TearDown() override { ClearMachine(); }

    // Removes what an earlier test installed in the private home.
    void ClearMachine()
    {
        QDir(GetSpecialFolder(2) + "/Tool").removeRecursively();
        QDir(platform::SystemFolder()).removeRecursively();
        QFile::remove(GetSpecialFolder(0) + "/Tool.desktop");
        using namespace FullRegistry;
        DeleteRegEntry(HKEY_LOCAL_MACHINE, "Software\\Tarnwell\\Tool", "");
        DeleteRegEntry(HKEY_LOCAL_MACHINE,
                       "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool_is1", "");
        DeleteRegEntry(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", "");
        DeleteRegEntry(HKEY_CURRENT_USER, "Software\\ToolAdditions", "");
    }

    static void MakeRunnable(const QString& path)
    {
        // Adds the execute bits to the permissions the file has; setting the two bits alone would
        // take away the right to read it.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    }

    QString Staged(const QString& name) const { return stage + '/' + name; }
    QString Installed(const QString& name) const { return install + '/' + name; }

    // Writes Setup.dat: the usual head lines, then `list` as the file list.
    void WriteScript(std::initializer_list<const char*> list, std::initializer_list<const char*> extra = {})
    {
        QByteArray text =
            ScriptText({"PRODUCT NAME=Tool", "EXE NAME=Tool", "HELP FILE NAME=help/Tool-Help.htm",
                        "HELP FILE DIRECTORY=/help", "APPLICATION VERSION=1.0",
                        "PRODUCT DESCRIPTION=Does tool things.", "DEFAULT INSTALL DIRECTORY=/nowhere"});
        // The place matters: after the head lines, so that an extra "HELP FILE DIRECTORY=2"
        // overrides the "/help" above it, and before the file list, so that it still counts as a
        // head line.
        text += ScriptText(extra);
        text += "<FILE LIST>\r\n" + ScriptText(list) + "<END FILE LIST>\r\n";
        ASSERT_TRUE(WriteFile(Staged("Setup.dat"), text));
    }

    // The usual three entries: a program, its help and a shared library.
    void WriteUsualScript(std::initializer_list<const char*> extra = {})
    {
        WriteScript({"LOCAL=Tool", "LOCALHELP=Tool-Help.htm", "SYSTEM=libshared.so"}, extra);
    }

    InstallEngine& Engine()
    {
        if (!engine) {
            // Setup.dat is parsed here, once for each engine; rewriting it later has no effect on
            // an engine that already exists.
            engine = std::make_unique<InstallEngine>(ReadSetupScript(stage), stage, "Setup");
            QObject::connect(engine.get(), &InstallEngine::TotalLabelChanged,
                             [this](const QString& t) { totalLabels << t; });
            QObject::connect(engine.get(), &InstallEngine::FileLabelChanged,
                             [this](const QString& t) { fileLabels << t; });
            QObject::connect(engine.get(), &InstallEngine::Logged, [this](const QString& t) { log << t; });
            QObject::connect(engine.get(), &InstallEngine::CopyPageReached, [this] { ++copyPageReached; });
            QObject::connect(engine.get(), &InstallEngine::TotalProgressChanged,
                             [this](int v) { totalProgress << v; });
        }
        return *engine;
    }

    InstallEngine::PassResult Run(const QString& folderText) { return Engine().RunInstallPass(folderText); }
    InstallEngine::PassResult Run() { return Run(install); }

    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const auto& m : prompt.Messages())
            texts << m.text;
        return texts;
    }

    static QString HklmValue(const QString& key, const QString& name)
    {
        return FullRegistry::GetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, key, name, "<none>");
    }

    // Deletes the staging folder and an install below it when the fixture goes; a test that points
    // `install` elsewhere leaves this folder's reach.
    QTemporaryDir root;
    QString stage;
    QString install;
    testsupport::ScriptedPrompt prompt;
    // Null until Engine() is called; reset() makes the next Run() read the script again and
    // connect the signals anew.
    std::unique_ptr<InstallEngine> engine;
    QStringList totalLabels;
    QStringList fileLabels;
    QStringList log;
    QList<int> totalProgress;
    int copyPageReached = 0;
};

} // namespace setuptest
