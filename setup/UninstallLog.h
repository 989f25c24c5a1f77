#pragma once
// Rewrites the uninstall logs an earlier installation left behind, so that
// the files they record point at the places this installation put them.
#include "SetupScript.h"

#include <QByteArray>
#include <QString>

namespace setup {

// Where each kind of listed file was installed, each folder ending with the
// separator.
struct InstalledFolders {
    QString system;
    QString local;
    QString localHelp;
    QString start;
    QString ForKind(const QString& kind) const;
};

// Every "<drive>:\...\x.tmp\..\<name>" in `log` whose name (up to three
// characters past its first ".") is that of a listed file of one of the four
// installed kinds gets its folder part, from the drive letter through
// ".tmp\..\", replaced by that kind's folder. The log is handled as bytes.
QByteArray FixUninstallLog(const QByteArray& log, const QList<SetupFileEntry>& files,
                           const InstalledFolders& folders);

// Applies FixUninstallLog to each "unins???.dat" in `folder`.
void FixUninstallLogs(const QString& folder, const QList<SetupFileEntry>& files,
                      const InstalledFolders& folders);

} // namespace setup
