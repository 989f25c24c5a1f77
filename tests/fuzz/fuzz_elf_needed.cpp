// The libraries a staged program names as needed, read from its ELF
// dynamic section before Setup copies it: the file may be anything. The
// input is the file.
#include "FuzzSupport.h"

#include "setup/LibraryCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    static const QString path = fuzzsupport::Folder("elf-needed") + QStringLiteral("program");
    fuzzsupport::WriteFile(path, fuzzsupport::Bytes(data, size));
    for (const QString& name : setup::NeededLibraries(path))
        fuzzsupport::Check(!name.isEmpty() && !name.contains(QChar(0)), "a needed name is a name");
    return 0;
}
