// The old-links compiler's reading: Open New reads "TempLinks.List" (the
// compiled format), and a run reads every line of "OldLinks.List", splits
// each link and writes "CompiledOldLinks.List". The input is both files: the
// bytes up to the first NUL are "TempLinks.List", the rest "OldLinks.List"
// (all of it when there is no NUL). Stops for new heads are answered with Go
// at once. Nothing may fail hard, and the compiled file must give back every
// link of the run.
#include "FuzzSupport.h"

#include "app/linkhistory/LinkCompiler.h"
#include "app/linkhistory/OldLinks.h"

#include <QFile>
#include <QSet>

using linkhistory::OldLinks;

using linkhistory::OldLinks;

namespace {

// Reading the compiled file trims each line, so links with white space in
// them do not come back as they were: the round trip is checked without them.
bool HasSpace(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    static const QString folder = fuzzsupport::Folder("compile");
    const QByteArray input = fuzzsupport::Bytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QString tempPath = folder + QLatin1String(LinkCompiler::kTempLinksFile);
    const QString oldPath = folder + QLatin1String(OldLinks::kOldLinksFile);
    const QString compiledPath = folder + QLatin1String(OldLinks::kCompiledFile);
    fuzzsupport::WriteFile(tempPath, nul < 0 ? QByteArray() : input.left(nul));
    fuzzsupport::WriteFile(oldPath, nul < 0 ? input : input.mid(nul + 1));
    QFile::remove(compiledPath);

    OldLinks links([] { return folder; });
    LinkCompiler compiler(links, folder);
    compiler.OpenNew();
    fuzzsupport::Check(compiler.List1().size() == compiler.TempLinks().Count(), "Open New shows every entry");

    QObject::connect(&compiler, &LinkCompiler::StateChanged, &compiler, [&compiler] {
        if (compiler.Waiting() && compiler.GoEnabled())
            compiler.Go();
    });
    if (compiler.Start()) {
        QSet<QString> compiled;
        for (const QString& link : OldLinks::ReadCompiledLinks(compiledPath))
            compiled.insert(link);
        for (const QString& link : compiler.WorkList()) {
            if (link != QLatin1String("about:blank") && !HasSpace(link))
                fuzzsupport::Check(compiled.contains(link), "the compiled file holds every link of the run");
        }
    }
    fuzzsupport::Check(!compiler.Running(), "the run has ended");
    return 0;
}
