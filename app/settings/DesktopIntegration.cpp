/*
 * Works with the desktop through files and a helper tool: it writes, removes and reads back an
 * autostart entry, finds the folder that holds the help document, and tests or creates folders to
 * save into. The autostart functions meet only in the path from RunEntryPath, so they agree on one
 * file per product name. InstalledInPrefix decides where shipped files lie, and SharedDataFolder
 * and HelpDocumentPath build on its answer. Apart from the replaceable HTML handler probe, nothing
 * is remembered between calls.
 */
#include "DesktopIntegration.h"

#include "RegistrySettings.h"
#include "platform/Desktop.h"
#include "platform/DesktopEntry.h"
#include "platform/Prompt.h"
#include "platform/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace DesktopIntegration {

QString RunEntryPath()
{
    return platform::ConfigHome() + QStringLiteral("/autostart/") + basRegistrySettings::ProductName() +
           QStringLiteral(".desktop");
}

bool WriteRunEntry(const QString& program)
{
    const QString path = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    // The autostart folder may not exist yet on a new account; mkpath also succeeds when it is
    // already there.
    if (!QDir().mkpath(QFileInfo(RunEntryPath()).absolutePath()))
        return false;
    const QString product = basRegistrySettings::ProductName();
    return platform::WriteDesktopEntry(
        RunEntryPath(),
        {{QStringLiteral("Type"), QStringLiteral("Application")},
         {QStringLiteral("Name"), platform::DesktopStringValue(product)},
         {QStringLiteral("Exec"), platform::DesktopExecLine(path, {})},
         {QStringLiteral("Path"), platform::DesktopStringValue(QFileInfo(path).absolutePath())},
         {QStringLiteral("Terminal"), QStringLiteral("false")},
         {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")}});
}

bool DeleteRunEntry()
{
    // A missing entry counts as success, so turning the option off twice does not fail.
    return !QFile::exists(RunEntryPath()) || QFile::remove(RunEntryPath());
}

QString RunEntryProgram()
{
    // The first Exec line decides; value(0) gives an empty text when its command splits into
    // nothing.
    for (const auto& [key, value] : platform::ReadDesktopEntry(RunEntryPath()))
        if (key == QLatin1String("Exec"))
            return platform::SplitDesktopExec(value).value(0);
    return QString();
}

namespace {

QString HelpDocumentName()
{
    return basRegistrySettings::ProductName() + QStringLiteral("-Help.htm");
}

// <prefix>/share/vollmark/ for <prefix>/bin/, as the build's install rules lay it out.
QString PrefixDataFolder(const QString& programFolder)
{
    return platform::WithSeparator(platform::WithSeparator(programFolder) +
                                   QStringLiteral(VOLLMARK_DATA_FROM_BIN));
}

} // namespace

bool InstalledInPrefix(const QString& programFolder)
{
    // A help document beside the program wins even when the prefix holds one too. With the program
    // in /usr/bin/, the answer is true only if the document is missing there and present in
    // /usr/share/vollmark/.
    return !QFileInfo::exists(platform::WithSeparator(programFolder) + HelpDocumentName()) &&
           QFileInfo::exists(PrefixDataFolder(programFolder) + HelpDocumentName());
}

QString SharedDataFolder(const QString& programFolder)
{
    return InstalledInPrefix(programFolder) ? PrefixDataFolder(programFolder)
                                            : platform::WithSeparator(programFolder);
}

QString SharedDataFolder()
{
    return SharedDataFolder(platform::ProgramFolder());
}

QString PicturesSaveFolder()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath() + QStringLiteral("/Pictures");
    return platform::WithSeparator(pictures + QLatin1Char('/') + basRegistrySettings::ProductName());
}

QString HelpDocumentPath()
{
    return SharedDataFolder() + HelpDocumentName();
}

void OpenHelpDocument()
{
    platform::Desktop().Open(HelpDocumentPath());
}

namespace {

// The setter and the check share this one static through the reference, and it is built on first
// use.
std::function<bool()>& HtmlHandlerProbe()
{
    static std::function<bool()> probe;
    return probe;
}

} // namespace

bool HtmlHandlerPresent()
{
    if (HtmlHandlerProbe())
        return HtmlHandlerProbe()();
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return false;
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    // Blocks the caller for up to three seconds; a query that cannot start also ends here. The
    // second wait lets the killed process be reaped before `query` is destroyed.
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    // A clean exit with blank output still means that no default is set.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

void SetHtmlHandlerProbe(std::function<bool()> probe)
{
    HtmlHandlerProbe() = std::move(probe);
}

bool FolderWritable(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // Tests with a real file rather than permission bits. The flush matters because write() only
    // fills a buffer, so a full volume may show up only then. The file is removed when `probe`
    // goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-test-XXXXXX")));
    return probe.open() && probe.write("x", 1) == 1 && probe.flush();
}

QString WritableSaveFolder(const QString& standard, const QString& fallback)
{
    if (FolderWritable(standard))
        return standard;
    QDir().mkpath(fallback);
    return fallback;
}

namespace {

bool Fail()
{
    platform::MsgBox(QStringLiteral("Could not Create Destination Folder."));
    return false;
}

} // namespace

bool CreateFolderChain(const QString& path)
{
    QString full = path;
    // The closing separator makes the last level end like the others, so the loop below creates it
    // too.
    if (!full.endsWith(QLatin1Char('/')))
        full += QLatin1Char('/');
    // The deepest existing entry along the path, dropping one character at a time.
    QString existing = full;
    // For /home/u/a/b with only /home/u there, this stops at "/home/u/" (8 characters), and the
    // loop below makes /home/u/a/ and then /home/u/a/b/. Stopping inside a name, at an existing
    // "a" while "ab" is wanted, does no harm, since levels are cut from `full`.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        platform::YieldToEventLoop();
        existing.chop(1);
    }
    if (existing.isEmpty())
        return Fail();
    // Every separator from there on ends a folder level to create.
    for (qsizetype i = existing.size(); i < full.size(); ++i) {
        if (full[i] != QLatin1Char('/'))
            continue;
        const QString level = full.left(i + 1);
        // A level that is already a folder passes, as with a doubled separator; a plain file in
        // the way makes mkdir fail.
        if (!QFileInfo(level).isDir() && !QDir().mkdir(level))
            return Fail();
    }
    return QFileInfo(full).isDir() ? true : Fail();
}

} // namespace DesktopIntegration
