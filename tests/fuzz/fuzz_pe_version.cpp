// The file version of a Windows program, read from its PE resources: Setup
// compares the versions of the files it installs with those already there,
// which may be anything. The input is the file.
#include "FuzzSupport.h"

#include "platform/PeVersion.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    const QString version = platform::PeFileVersionText(fuzzsupport::Bytes(data, size));
    static const QRegularExpression form(QStringLiteral("^\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}$"));
    fuzzsupport::Check(version.isEmpty() || form.match(version).hasMatch(), "a version is \"a.b.c.d\"");
    return 0;
}
