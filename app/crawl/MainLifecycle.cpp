/*
 * Reads and deletes a registry flag that asks the program to close, has the save folder made, and
 * empties the Trash folder with progress reports. Checking the flag does not clear it, so a set
 * flag still reads as set until it is deleted. Both steps build their key through one helper and
 * so reach the same value.
 */
#include "app/crawl/MainLifecycle.h"
#include "app/library/ThumbnailFiles.h"

#include "app/settings/RegistrySettings.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"

#include <QDir>
#include <QFile>

using FullRegistry::HKEY_CURRENT_USER;

namespace MainLifecycle {

namespace {

QString SettingsKey()
{
    return basRegistrySettings::SettingsRoot() + QStringLiteral("\\Settings");
}

} // namespace

void DeleteCloseRequest()
{
    FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, SettingsKey(), QStringLiteral("CloseNow"));
}

bool ReadsAsTrue(const QString& text)
{
    // Text that is no number fails the conversion and gives false: "-1" is true, "0" and "" are
    // not.
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    bool number = false;
    const double value = trimmed.toDouble(&number);
    return number && value != 0.0;
}

bool CloseRequested()
{
    return ReadsAsTrue(FullRegistry::GetRegValue(HKEY_CURRENT_USER, SettingsKey(), QStringLiteral("CloseNow"),
                                                 QStringLiteral("False")));
}

bool EnsureSaveFolder(const QString& folder)
{
    const QString product = basRegistrySettings::ProductName();
    return platform::MakeFolderOrAsk(folder,
                                     product + QStringLiteral(" cannot create a Temp Folder under ") + folder,
                                     product + QStringLiteral(" Temp Directory"));
}

int EmptyTrash(const QString& targetFolder, const std::function<void(const QString&)>& progress)
{
    // The name is appended directly, so targetFolder must end with a separator.
    QDir trash(targetFolder + QStringLiteral("Trash"));
    const QStringList files =
        trash.exists() ? trash.entryList(QDir::Files | QDir::Hidden | QDir::System) : QStringList();
    // At least 1, so an empty folder causes no division by zero.
    const int total = qMax(1, int(files.size()));
    int done = 0;
    int deleted = 0;
    int shown = -1;
    auto report = [&] {
        const int percent = int(double(done) * (100.0 / double(total)));
        progress(QStringLiteral("Trash... ") + QString::number(percent) + QLatin1Char('%'));
        // With 400 files, the first report yields at 0%, the next yield comes at file 4 with 1%.
        if (percent > shown)
            platform::YieldToEventLoop();
        shown = percent;
    };
    for (const QString& name : files) {
        if (QFile::remove(trash.filePath(name))) {
            library::ForgetThumbnails(trash.filePath(name)); // a deleted file's entries go with it
            ++deleted;
        }
        // Failed deletions count here too, so progress still reaches the end.
        ++done;
        report();
    }
    if (files.isEmpty()) {
        done = 1;
        report();
    }
    return deleted;
}

} // namespace MainLifecycle
