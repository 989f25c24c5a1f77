// The installer script "Setup.dat", as it lies in the setup folder beside
// Setup. The input is the file. Reading must never fail hard, and what it
// yields must hold together.
#include "FuzzSupport.h"

#include "setup/SetupScript.h"

using setup::ParseSetupScript;
using setup::ReadSetupScript;
using setup::SetupRegistryAddition;
using setup::SetupScript;
namespace SetupScriptText = setup::SetupScriptText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    const SetupScript script = ParseSetupScript(fuzzsupport::Bytes(data, size));
    fuzzsupport::Check(script.found, "a script read from text is found");
    fuzzsupport::Check(!script.totalRequiredSpaceText.isEmpty(), "the total space has a text");
    for (const SetupRegistryAddition& addition : script.registryAdditions)
        fuzzsupport::Check(!addition.hive.isEmpty(), "a registry addition names its hive");

    // The file as Setup reads it from its folder gives the same.
    static const QString folder = fuzzsupport::Folder("setup");
    fuzzsupport::WriteFile(folder + SetupScriptText::FileName, fuzzsupport::Bytes(data, size));
    const SetupScript read = ReadSetupScript(folder);
    fuzzsupport::Check(read.productName == script.productName && read.files.size() == script.files.size() &&
                           read.totalRequiredSpaceText == script.totalRequiredSpaceText,
                       "the file reads as its text");
    return 0;
}
