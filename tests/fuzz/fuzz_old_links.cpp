// The link lists of the target folder: "OldLinks.List" (a link a line) and
// "CompiledOldLinks.List" (head lines, each followed by "  " tail lines).
// The input is both files at once: the bytes up to the first NUL are the
// compiled list, the rest the old list (all of it when there is no NUL).
// A load must never fail hard; every link of a whole line of well-formed text
// must be known afterwards, and a save that rewrites the old list must give back the
// same list on the next load.
#include "FuzzSupport.h"

#include "app/linkhistory/OldLinks.h"

#include <QFile>
#include <QStringDecoder>

using linkhistory::OldLinks;

using linkhistory::OldLinks;

namespace {

bool IsUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    static const QString folder = fuzzsupport::Folder("links");
    const QByteArray input = fuzzsupport::Bytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray compiledBytes = nul < 0 ? QByteArray() : input.left(nul);
    const QByteArray oldBytes = nul < 0 ? input : input.mid(nul + 1);
    const QString compiledPath = folder + QLatin1String(OldLinks::kCompiledFile);
    const QString oldPath = folder + QLatin1String(OldLinks::kOldLinksFile);
    fuzzsupport::WriteFile(compiledPath, compiledBytes);
    fuzzsupport::WriteFile(oldPath, oldBytes);

    OldLinks links([] { return folder; });
    links.LoadOldLinks();
    fuzzsupport::Check(links.OldList().Count() <= oldBytes.count('\n') + 1, "at most a link a line");

    // The old list grows by appends: text after its last line end is an append
    // cut short, which the load drops.
    QList<QByteArray> lines = oldBytes.split('\n');
    lines.removeLast();
    for (const QByteArray& raw : lines) {
        QByteArray line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && IsUtf8(line))
            fuzzsupport::Check(links.IsKnownLink(QString::fromUtf8(line)), "a link of the old list is known");
    }
    for (const QString& link : links.CompiledList().Entries())
        fuzzsupport::Check(links.IsKnownLink(link), "a compiled link is known");

    // Forgetting a link makes the next save rewrite the whole old list. (Bytes
    // that are no UTF-8 are rewritten as replacement characters, so two such
    // lines may become one: that case is left out.)
    const QStringList old = links.OldList().Entries();
    if (!old.isEmpty() && IsUtf8(oldBytes)) {
        links.ForgetLink(old.first());
        links.RecordVisitedLink(QStringLiteral("http://fuzz.example/new"));
        fuzzsupport::Check(links.SaveOldLinks(), "the old list can be saved");
        QFile::remove(compiledPath);
        OldLinks reloaded([] { return folder; });
        reloaded.LoadOldLinks();
        fuzzsupport::Check(reloaded.OldList().Entries() == links.OldList().Entries(),
                           "a rewritten old list loads as it was");
    }
    QFile::remove(compiledPath);
    QFile::remove(oldPath);
    return 0;
}
