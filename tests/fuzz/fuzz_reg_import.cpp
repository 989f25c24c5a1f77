// The registry import of tarnwell-reg: an export text, as any file handed to
// "tarnwell-reg import" may hold. The input is the file. An import either
// writes everything or nothing; what it wrote must survive an export and a
// second import unchanged, value for value and byte for byte.
#include "FuzzSupport.h"

#include "registry/RegText.h"
#include "registry/RegistryStore.h"

#include <QFile>
#include <QTextStream>

namespace {

constexpr std::uint32_t kHives[] = {0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000005u};

// Every key below every hive with its values, in enumeration order, key
// names as kept.
QStringList Dump(registry::RegistryStore& store)
{
    QStringList out;
    for (const std::uint32_t hive : kHives) {
        QStringList pending{QString()};
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const QString path = pending[i];
            out << QStringLiteral("[%1\\%2]").arg(hive, 0, 16).arg(path);
            for (const registry::RegValue& v : store.Values(hive, path).value_or(QList<registry::RegValue>()))
                out << QStringLiteral("%1 %2 %3")
                           .arg(v.name)
                           .arg(v.type)
                           .arg(QString::fromLatin1(v.data.toHex()));
            for (const QString& sub : store.SubKeyNames(hive, path).value_or(QStringList()))
                pending << (path.isEmpty() ? sub : path + QLatin1Char('\\') + sub);
        }
    }
    return out;
}

// A store of its own in the private home, removed when done.
struct ScratchStore {
    QString path;
    registry::RegistryStore* store;
    explicit ScratchStore(const QString& name) : path(fuzzsupport::Folder("registry") + name)
    {
        Remove();
        store = new registry::RegistryStore(path);
        fuzzsupport::Check(store->Problem().isEmpty(), "a scratch store opens");
    }
    ~ScratchStore()
    {
        delete store;
        Remove();
    }
    void Remove()
    {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(path + QLatin1String(suffix));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    // tarnwell-reg reads the file in the locale's encoding.
    const QString text = QString::fromLocal8Bit(fuzzsupport::Bytes(data, size));

    ScratchStore first(QStringLiteral("first.db"));
    const QStringList empty = Dump(*first.store);
    QString error;
    if (!registry::ImportText(*first.store, text, &error)) {
        fuzzsupport::Check(!error.isEmpty(), "a refused import says why");
        fuzzsupport::Check(Dump(*first.store) == empty, "a refused import writes nothing");
        return 0;
    }
    const QStringList imported = Dump(*first.store);

    ScratchStore second(QStringLiteral("second.db"));
    for (const std::uint32_t hive : kHives) {
        QString exported;
        QTextStream out(&exported);
        fuzzsupport::Check(registry::ExportTree(*first.store, registry::FullKey{hive, QString()}, out),
                           "a hive can be exported");
        out.flush();
        QString again;
        fuzzsupport::Check(registry::ImportText(*second.store, exported, &again), "an export imports again");
    }
    fuzzsupport::Check(Dump(*second.store) == imported, "an export and import keep every value");
    return 0;
}
