// The uninstall log in an install folder, which the removal reads to learn
// what to delete: a damaged or hostile one must be read whole or not at
// all, and what it gives must be absolute, cleaned paths. The input is the
// file.
#include "FuzzSupport.h"

#include "setup/InstallRecord.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    static const QString folder = fuzzsupport::Folder("uninstall-log");
    fuzzsupport::WriteFile(folder + setup::InstallRecordText::FileName, fuzzsupport::Bytes(data, size));
    setup::InstallRecord record(folder, QStringLiteral("Vollmark"));
    const bool loaded = record.Load();
    fuzzsupport::Check(loaded == (record.LoadState() == setup::InstallRecord::State::Whole),
                       "loaded exactly when whole");
    if (!loaded) {
        fuzzsupport::Check(record.Files().isEmpty() && record.Folders().isEmpty(),
                           "nothing from a log not read");
        return 0;
    }
    for (const QStringList* list : {&record.Files(), &record.Folders()})
        for (const QString& path : *list)
            fuzzsupport::Check(QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path,
                               "every path absolute and cleaned");
    // What was read is written back the same.
    fuzzsupport::Check(record.Save(), "the log can be written again");
    setup::InstallRecord again(folder, QStringLiteral("Vollmark"));
    fuzzsupport::Check(again.Load() && again.Files() == record.Files() && again.Folders() == record.Folders(),
                       "a saved log reads back the same");
    return 0;
}
