/*
 * Redirects a test process to a temporary home through environment variables, and removes that
 * home at exit. SetUpPrivateHome comes first, since the other functions build on its folder or its
 * variables. The settings path is held only in TARNWELL_REGISTRY, so a change there is seen by the
 * next RegistryPath call.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdlib>

namespace testsupport {

namespace {
QTemporaryDir* g_home = nullptr;

void SetVar(const char* name, const QString& value)
{
    qputenv(name, value.toLocal8Bit());
}
} // namespace

QString SetUpPrivateHome()
{
    // A second call changes nothing and returns the same folder.
    if (g_home)
        return g_home->path();
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vollmark-test-XXXXXX"));
    const QString home = g_home->path();
    for (const char* sub : {".local/share", ".config", ".cache", "runtime", "tmp"})
        QDir(home).mkpath(QString::fromLatin1(sub));
    // The XDG rules want the runtime folder open to its owner alone, mode 0700.
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetVar("HOME", home);
    SetVar("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    SetVar("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    SetVar("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    SetVar("XDG_RUNTIME_DIR", home + QStringLiteral("/runtime"));
    SetVar("TARNWELL_REGISTRY", home + QStringLiteral("/registry.db"));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        SetVar("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    // QtWebEngine as root needs its sandbox off, and must open no outside connection.
    SetVar("QTWEBENGINE_DISABLE_SANDBOX", QStringLiteral("1"));
    SetVar("QTWEBENGINE_CHROMIUM_FLAGS",
           QStringLiteral("--disable-gpu --disable-background-networking --disable-component-update "
                          "--no-first-run"));
    // Deleting the QTemporaryDir removes the folder with its contents; this happens at a normal
    // exit, not after a crash.
    std::atexit([] {
        delete g_home;
        g_home = nullptr;
    });
    return home;
}

QString PrivateHome()
{
    return g_home ? g_home->path() : QString();
}

QString RegistryPath()
{
    return qEnvironmentVariable("TARNWELL_REGISTRY");
}

QString UseFreshRegistry()
{
    // Only a new name is chosen; no file is created here. Needs the private home, as PrivateHome()
    // is empty before set-up.
    const QString path = PrivateHome() + QStringLiteral("/registry-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db");
    SetVar("TARNWELL_REGISTRY", path);
    return path;
}

} // namespace testsupport
