#pragma once
// A run that started on default settings: when the run noted the store at
// its start, the store was a file that is not one; afterwards a usable store
// is in place, so that anything the run writes would show in it.
#include "TestEnvironment.h"
#include "app/settings/RegistrySettings.h"

#include <QFile>
#include <QUuid>

namespace testsupport {

// For the life of this object the run is on defaults (the global note of
// the store at start, which the next NoteStoreAtStart replaces).
class StartedOnDefaults {
public:
    StartedOnDefaults()
    {
        const QString usable = RegistryPath();
        const QString broken = PrivateHome() + QStringLiteral("/not-a-store-") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db");
        QFile file(broken);
        if (file.open(QIODevice::WriteOnly))
            file.write("this is no settings store\n");
        file.close();
        qputenv("TARNWELL_REGISTRY", QFile::encodeName(broken));
        basRegistrySettings::NoteStoreAtStart();
        qputenv("TARNWELL_REGISTRY", QFile::encodeName(usable));
        QFile::remove(broken);
    }
    ~StartedOnDefaults() { basRegistrySettings::AcceptRunSettings(); }
    StartedOnDefaults(const StartedOnDefaults&) = delete;
    StartedOnDefaults& operator=(const StartedOnDefaults&) = delete;

    bool Active() const { return basRegistrySettings::StartedOnDefaults(); }
};

} // namespace testsupport
